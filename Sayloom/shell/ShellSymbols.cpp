#include "shell/ShellSymbols.h"

#include <QHash>
#include <QPainter>
#include <QPolygonF>

using namespace Qt::StringLiterals;

namespace sayloom::ShellSymbols {

QStringList themeNames(const QString &symbol)
{
    static const QHash<QString, QStringList> names = {
        {u"macwindow"_s, {u"window-new"_s, u"view-restore"_s}},
        {u"record.circle"_s, {u"media-record"_s}},
        {u"stop.circle"_s, {u"media-playback-stop"_s}},
        {u"stop.fill"_s, {u"media-playback-stop"_s}},
        {u"hourglass"_s, {u"appointment-soon"_s, u"process-working"_s}},
        {u"arrow.down.circle"_s, {u"folder-download"_s, u"go-down"_s}},
        {u"text.bubble"_s, {u"accessories-text-editor"_s}},
        {u"square.and.arrow.down"_s, {u"document-import"_s, u"document-open"_s}},
        {u"xmark.circle"_s, {u"process-stop"_s, u"window-close"_s}},
        {u"camera"_s, {u"camera-photo"_s}},
        {u"checkmark"_s, {u"object-select"_s, u"emblem-ok"_s}},
        {u"sparkles"_s, {u"help-browser"_s, u"system-help"_s}},
        {u"gearshape"_s, {u"preferences-system"_s, u"configure"_s}},
        {u"power"_s, {u"application-exit"_s, u"system-shutdown"_s}},
        {u"exclamationmark.circle"_s, {u"dialog-warning"_s}},
        {u"questionmark.circle"_s, {u"dialog-question"_s, u"help-about"_s}},
        {u"checklist"_s, {u"view-task"_s, u"checkbox"_s}},
        {u"lightbulb"_s, {u"dialog-information"_s}},
        {u"note.text"_s, {u"text-x-generic"_s, u"accessories-text-editor"_s}},
        {u"waveform"_s, {u"audio-input-microphone"_s, u"audio-x-generic"_s}},
        {u"pin"_s, {u"window-pin"_s, u"go-top"_s}},
        {u"pin.slash"_s, {u"window-unpin"_s, u"go-bottom"_s}},
        {u"eye"_s, {u"view-visible"_s, u"visibility"_s}},
        {u"eye.slash"_s, {u"view-hidden"_s, u"hint"_s}},
        {u"ellipsis"_s, {u"view-more"_s, u"open-menu"_s}},
        {u"arrow.triangle.merge"_s, {u"merge"_s, u"edit-join"_s}},
        {u"scissors"_s, {u"edit-cut"_s}},
        {u"arrow.up.circle.fill"_s, {u"go-up"_s, u"document-send"_s}},
        {u"pencil"_s, {u"document-edit"_s, u"edit-rename"_s}},
        {u"textformat"_s, {u"format-text-bold"_s, u"insert-text"_s}},
        {u"mic.slash.fill"_s, {u"microphone-sensitivity-muted"_s, u"audio-input-microphone-muted"_s}},
        {u"speaker.slash.fill"_s, {u"audio-volume-muted"_s}},
    };
    return names.value(symbol);
}

namespace {

// The symbols a key shows by itself, drawn here when the theme has none.
QIcon drawn(const QString &symbol)
{
    const bool camera = symbol == u"camera"_s;
    if (!camera && symbol != u"checkmark"_s)
        return {};
    QPixmap image(32, 32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = camera ? QColor(110, 110, 115) : QColor(52, 199, 89);
    painter.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (camera) {
        painter.drawRoundedRect(QRectF(4, 9, 24, 17), 4, 4);
        painter.drawRect(QRectF(11, 5, 10, 4));
        painter.drawEllipse(QPointF(16, 17.5), 5, 5);
    } else {
        painter.drawPolyline(QPolygonF({QPointF(6, 17), QPointF(13, 24), QPointF(26, 8)}));
    }
    return QIcon(image);
}

} // namespace

QIcon icon(const QString &symbol)
{
    for (const QString &name : themeNames(symbol)) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return drawn(symbol);
}

} // namespace sayloom::ShellSymbols

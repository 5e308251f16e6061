#include "interfacekit/KitStyle.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace sayloom {

namespace KitColors {

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor brandTeal(const QPalette &palette)
{
    return isDark(palette) ? QColor::fromRgbF(0.275f, 0.796f, 0.737f) : QColor::fromRgbF(0.024f, 0.478f, 0.455f);
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QColor primary(const QPalette &palette, double opacity)
{
    return withOpacity(palette.color(QPalette::WindowText), opacity);
}

QColor secondary(const QPalette &palette, double opacity)
{
    return withOpacity(palette.color(QPalette::PlaceholderText), opacity);
}

QColor controlBackground(const QPalette &palette)
{
    return palette.color(QPalette::Base);
}

namespace {

QColor shadeColor(const SpeakerPalette::Shade &shade, bool dark)
{
    return QColor::fromHsvF(float(shade.hue), float(shade.saturation), float(dark ? shade.darkBrightness : shade.lightBrightness));
}

} // namespace

QColor speakerColor(const SpeakerColor &color, const QPalette &palette)
{
    const bool dark = isDark(palette);
    switch (color.kind) {
    case SpeakerColor::Kind::palette:
        if (color.index >= 0 && color.index < SpeakerPalette::count)
            return shadeColor(SpeakerPalette::colorShade(color.index), dark);
        break;
    case SpeakerColor::Kind::categorical:
        if (color.index >= 0 && color.index < int(SpeakerPalette::categorical.size()))
            return shadeColor(SpeakerPalette::categorical[size_t(color.index)], dark);
        break;
    case SpeakerColor::Kind::neutral:
        if (color.index >= 0 && color.index < int(SpeakerPalette::neutral.size()))
            return shadeColor(SpeakerPalette::neutral[size_t(color.index)], dark);
        break;
    case SpeakerColor::Kind::secondary:
        break;
    }
    return secondary(palette);
}

} // namespace KitColors

void paintPanel(QWidget *widget, double radius, const QColor &fill, const std::optional<QColor> &border)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(widget->rect()), radius, radius);
    painter.fillPath(path, fill);
    if (border) {
        painter.setPen(QPen(*border, 1));
        painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
}

namespace TextStyles {

QFont font(TextStyle style, QFont::Weight weight)
{
    QFont font = QApplication::font();
    const double body = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    double scale = 1;
    switch (style) {
    case TextStyle::body: scale = 1; break;
    case TextStyle::callout: scale = 12.0 / 13.0; break;
    case TextStyle::caption: scale = 10.0 / 13.0; break;
    case TextStyle::title: scale = 22.0 / 13.0; break;
    case TextStyle::title3: scale = 15.0 / 13.0; break;
    }
    font.setPointSizeF(body * scale);
    font.setWeight(weight);
    return font;
}

} // namespace TextStyles

namespace Symbols {

namespace {

QString themeName(const QString &symbol)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("play.circle.fill"), QStringLiteral("actions/media-playback-start-symbolic")},
        {QStringLiteral("pause.circle.fill"), QStringLiteral("actions/media-playback-pause-symbolic")},
        {QStringLiteral("calendar"), QStringLiteral("apps/x-office-calendar-symbolic")},
        {QStringLiteral("clock"), QStringLiteral("actions/document-open-recent-symbolic")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("actions/edit-copy-symbolic")},
        {QStringLiteral("pencil"), QStringLiteral("actions/document-edit-symbolic")},
        {QStringLiteral("trash"), QStringLiteral("places/user-trash-symbolic")},
        {QStringLiteral("person.2"), QStringLiteral("apps/system-users-symbolic")},
        {QStringLiteral("text.alignleft"), QStringLiteral("actions/format-justify-left-symbolic")},
        {QStringLiteral("sparkles"), QStringLiteral("status/starred-symbolic")},
    };
    return names.value(symbol, symbol);
}

} // namespace

QPixmap pixmap(const QString &symbol, const QColor &color, int size)
{
    const QString name = themeName(symbol);
    QImage image;
    for (int side : {16, 24, 32, 48, 64, 96}) {
        if (side < size && side != 96)
            continue;
        const QString path = QStringLiteral("/usr/share/icons/Adwaita/%1x%1/%2.symbolic.png").arg(side).arg(name);
        if (QFile::exists(path) && image.load(path))
            break;
    }
    if (image.isNull())
        return QPixmap();
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace Symbols

} // namespace sayloom

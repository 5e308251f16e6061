#include "calendar/ArchiveCalendarBlock.h"

#include "interfacekit/KitStyle.h"

#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace Views = ArchiveCalendarViewLayout;

QColor calendarEntryColor(const ArchiveCalendarEntry &entry, const QPalette &palette)
{
    const Views::EntryColor color = Views::entryColor(entry);
    switch (color.kind) {
    case Views::EntryColor::Kind::live:
        return QColor(Qt::red);
    case Views::EntryColor::Kind::palette:
        return KitColors::speakerColor(SpeakerColor::palette(color.paletteIndex), palette);
    case Views::EntryColor::Kind::brandTeal:
        break;
    }
    return KitColors::brandTeal(palette);
}

QPixmap calendarSymbol(const QString &symbol, const QColor &color, int size)
{
    static const QHash<QString, QString> themeNames = {
        {u"record.circle"_s, u"actions/media-record-symbolic"_s},
        {u"exclamationmark.triangle"_s, u"status/dialog-warning-symbolic"_s},
        {u"square.and.arrow.down"_s, u"actions/document-save-symbolic"_s},
        {u"hourglass"_s, u"status/content-loading-symbolic"_s},
        {u"exclamationmark.circle"_s, u"status/dialog-error-symbolic"_s},
        {u"app.connected.to.app.below.fill"_s, u"categories/preferences-desktop-apps-symbolic"_s},
        {u"folder"_s, u"places/folder-symbolic"_s},
        {u"info.circle"_s, u"status/dialog-information-symbolic"_s},
        {u"chevron.left"_s, u"actions/go-previous-symbolic"_s},
        {u"chevron.right"_s, u"actions/go-next-symbolic"_s},
    };
    return Symbols::pixmap(themeNames.value(symbol, symbol), color, size);
}

ArchiveCalendarBlock::ArchiveCalendarBlock(Look look, QWidget *parent) : QWidget(parent), m_look(std::move(look))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_look.label);
    setAccessibleName(spokenText());
}

void ArchiveCalendarBlock::setFrame(const Views::BlockFrame &frame)
{
    m_frame = frame;
    setGeometry(QRect(qRound(frame.x), qRound(frame.y), qRound(frame.width), qRound(frame.frameHeight)));
    update();
}

bool ArchiveCalendarBlock::isCompactLayout() const
{
    return !m_look.isTail && Views::isCompact(m_frame.contentHeight());
}

QString ArchiveCalendarBlock::spokenText() const
{
    if (m_look.isTail)
        return u"↳ "_s + m_look.label;
    QString text = m_look.timeText + u' ' + m_look.label;
    if (m_look.showsApp)
        text += u" · "_s + m_look.entry.app;
    return text;
}

void ArchiveCalendarBlock::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (onSelect)
        onSelect();
}

void ArchiveCalendarBlock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();
    const QColor entryColor = calendarEntryColor(m_look.entry, colors);
    // One point of air under every block.
    const QRectF body = QRectF(rect()).adjusted(0, 0, 0, -1);
    QPainterPath shape;
    shape.addRoundedRect(body, 4, 4);

    if (m_look.isSelected) {
        QPainterPath shadow;
        shadow.addRoundedRect(body.translated(0, 1), 4, 4);
        painter.fillPath(shadow, QColor(0, 0, 0, 40));
    }
    painter.fillPath(shape, colors.color(QPalette::Window));
    painter.fillPath(shape, KitColors::withOpacity(entryColor, m_look.isSelected ? 0.42 : 0.22));
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(QRectF(body.left(), body.top(), 3, body.height()), entryColor);

    // The content: padded 4 across and 2 down, inside the part no other block covers.
    const double contentHeight = std::min(m_frame.contentHeight(), body.height());
    QRectF content(body.left() + 3 + 4, body.top() + 2, body.width() - 3 - 8, contentHeight - 4);
    const QFont captionFont = TextStyles::font(TextStyle::caption, QFont::Medium);
    QFont smallFont = TextStyles::font(TextStyle::caption);
    smallFont.setPointSizeF(smallFont.pointSizeF() * 0.9);
    QFont timeFont = smallFont;
    timeFont.setWeight(QFont::Medium);
    const QColor secondary = KitColors::secondary(colors);
    const QColor timeColor = Views::timeInEntryColor(m_look.entry) ? entryColor : secondary;

    if (m_look.isTail) {
        painter.setFont(smallFont);
        painter.setPen(secondary);
        const QString text = QFontMetrics(smallFont).elidedText(u"↳ "_s + m_look.label, Qt::ElideRight, int(content.width()));
        painter.drawText(content, Qt::AlignLeft | Qt::AlignTop, text);
    } else {
        // The first row: symbol, time and then the label (compact) or the app (tall).
        const QFontMetrics timeMetrics(timeFont);
        const double rowHeight = isCompactLayout() ? content.height() : timeMetrics.height();
        double x = content.left();
        const std::optional<QString> symbol = Views::flagSymbol(m_look.entry);
        if (symbol) {
            const QPixmap icon = calendarSymbol(*symbol, entryColor, 9);
            if (!icon.isNull())
                painter.drawPixmap(QPointF(x, content.top() + (rowHeight - 9) / 2), icon);
            x += 9 + 3;
        }
        painter.setFont(timeFont);
        painter.setPen(timeColor);
        const QRectF timeRect(x, content.top(), timeMetrics.horizontalAdvance(m_look.timeText), rowHeight);
        painter.drawText(timeRect, Qt::AlignLeft | Qt::AlignVCenter, m_look.timeText);
        x = timeRect.right() + 3;
        const bool roomy = Views::hasRoomForLabel(m_frame.width);
        if (isCompactLayout()) {
            if (roomy) {
                painter.setFont(captionFont);
                painter.setPen(colors.color(QPalette::WindowText));
                const QString label = QFontMetrics(captionFont).elidedText(m_look.label, Qt::ElideRight,
                                                                           int(std::max(content.right() - x, 0.0)));
                painter.drawText(QRectF(x, content.top(), content.right() - x, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, label);
            }
        } else {
            if (m_look.showsApp && roomy) {
                painter.setFont(smallFont);
                painter.setPen(secondary);
                const QString app = QFontMetrics(smallFont).elidedText(u"· "_s + m_look.entry.app, Qt::ElideRight,
                                                                       int(std::max(content.right() - x, 0.0)));
                painter.drawText(QRectF(x, content.top(), content.right() - x, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, app);
            }
            // The label below, on up to three lines.
            painter.setFont(captionFont);
            painter.setPen(colors.color(QPalette::WindowText));
            const QFontMetrics labelMetrics(captionFont);
            const int lines = Views::labelLines(m_frame.contentHeight());
            QTextLayout layout(m_look.label, captionFont);
            layout.beginLayout();
            double y = content.top() + rowHeight + 1;
            for (int line = 0; line < lines; ++line) {
                QTextLine textLine = layout.createLine();
                if (!textLine.isValid())
                    break;
                textLine.setLineWidth(content.width());
                const bool last = line == lines - 1;
                const QString rest = m_look.label.mid(textLine.textStart());
                if (last && textLine.textStart() + textLine.textLength() < m_look.label.size()) {
                    painter.drawText(QPointF(content.left(), y + labelMetrics.ascent()),
                                     labelMetrics.elidedText(rest, Qt::ElideRight, int(content.width())));
                } else {
                    painter.drawText(QPointF(content.left(), y + labelMetrics.ascent()),
                                     m_look.label.mid(textLine.textStart(), textLine.textLength()));
                }
                y += labelMetrics.height();
            }
            layout.endLayout();
        }
    }
    painter.restore();

    if (m_look.isSelected) {
        painter.setPen(QPen(entryColor, 2));
        painter.drawRoundedRect(body.adjusted(1, 1, -1, -1), 3, 3);
    } else if (m_look.isCascaded) {
        painter.setPen(QPen(colors.color(QPalette::Window), 1));
        painter.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    }
}

} // namespace sayloom

#include "calendar/ArchiveCalendarEntryPopover.h"

#include "calendar/ArchiveCalendarBlock.h"
#include "calendar/ArchiveCalendarViewLayout.h"
#include "interfacekit/KitStyle.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

ArchiveCalendarEntryPopover::ArchiveCalendarEntryPopover(QWidget *parent) : QWidget(parent, Qt::Popup)
{
    setFixedWidth(fixedWidth);
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    m_layout = new QVBoxLayout(this);
    setAccessibleName(u"Встреча"_s);
}

void ArchiveCalendarEntryPopover::clear()
{
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        else if (QLayout *inner = item->layout()) {
            while (QLayoutItem *innerItem = inner->takeAt(0)) {
                if (QWidget *widget = innerItem->widget()) {
                    widget->hide();
                    widget->deleteLater();
                }
                delete innerItem;
            }
        }
        delete item;
    }
    m_openButton = nullptr;
}

QLabel *ArchiveCalendarEntryPopover::addLabel(const QString &text, int style, bool secondary, int maximumLines)
{
    auto *label = new QLabel(text, this);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    const QFont font = TextStyles::font(TextStyle(style), style == int(TextStyle::body) ? QFont::DemiBold : QFont::Normal);
    label->setFont(font);
    if (secondary)
        KitColors::setTextColor(label, KitColors::secondary(palette()));
    if (maximumLines > 0) {
        // At most this many lines; the rest is cut at the last whole line.
        label->setMaximumHeight(QFontMetrics(font).lineSpacing() * maximumLines);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    m_layout->addWidget(label);
    return label;
}

void ArchiveCalendarEntryPopover::addSymbolLine(const QString &symbol, const QString &text, bool caption)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    auto *icon = new QLabel(this);
    const QFont font = TextStyles::font(caption ? TextStyle::caption : TextStyle::callout);
    const int side = QFontMetrics(font).height();
    icon->setPixmap(calendarSymbol(symbol, KitColors::secondary(palette()), side));
    icon->setFixedSize(side, side);
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    if (caption)
        KitColors::setTextColor(label, KitColors::secondary(palette()));
    else
        label->setMaximumHeight(QFontMetrics(font).lineSpacing() * 2);
    label->setObjectName(u"line"_s);
    row->addWidget(label, 1);
    m_layout->addLayout(row);
}

void ArchiveCalendarEntryPopover::setDetail(const std::optional<ArchiveCalendarEntryDetail> &detail)
{
    clear();
    m_detail = detail;
    if (!detail) {
        m_layout->setContentsMargins(16, 16, 16, 16);
        addLabel(u"Встреча больше не существует."_s, int(TextStyle::callout), true, 0);
        adjustSize();
        return;
    }
    m_layout->setContentsMargins(14, 14, 14, 14);
    m_layout->setSpacing(8);
    addLabel(detail->title, int(TextStyle::body), false, 0);
    addLabel(detail->when, int(TextStyle::callout), true, 0);
    if (!detail->app.isEmpty())
        addSymbolLine(u"app.connected.to.app.below.fill"_s, detail->app, false);
    if (!detail->projects.isEmpty())
        addSymbolLine(u"folder"_s, detail->projects.join(u", "_s), false);
    if (!detail->people.isEmpty() || detail->unnamedCount > 0)
        addSymbolLine(u"person.2"_s, ArchiveCalendarViewLayout::peopleText(*detail), false);
    if (detail->summaryPreview)
        addLabel(*detail->summaryPreview, int(TextStyle::callout), true, 4);
    for (const QString &note : detail->notes)
        addSymbolLine(u"info.circle"_s, note, true);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->addStretch(1);
    m_openButton = new QPushButton(u"Открыть"_s, this);
    m_openButton->setDefault(true);
    connect(m_openButton, &QPushButton::clicked, this, [this] {
        m_opening = true;
        if (onOpen)
            onOpen();
        m_opening = false;
    });
    buttons->addWidget(m_openButton);
    m_layout->addLayout(buttons);
    adjustSize();
}

QStringList ArchiveCalendarEntryPopover::shownTexts() const
{
    QStringList texts;
    for (QLabel *label : findChildren<QLabel *>()) {
        if (!label->text().isEmpty() && !label->isHidden() && label->parent() == this)
            texts.append(label->text());
    }
    return texts;
}

void ArchiveCalendarEntryPopover::showBeside(const QRect &anchor)
{
    m_anchor = anchor;
    adjustSize();
    const QScreen *screen = QGuiApplication::screenAt(anchor.center());
    const QRect room = screen ? screen->availableGeometry() : QRect();
    QPoint position(anchor.right() + 6, anchor.top());
    if (room.isValid()) {
        if (position.x() + fixedWidth > room.right())
            position.setX(anchor.left() - 6 - fixedWidth);
        position.setY(std::clamp(position.y(), room.top(), std::max(room.top(), room.bottom() - height())));
        position.setX(std::max(position.x(), room.left()));
    }
    move(position);
    show();
    if (m_openButton)
        m_openButton->setFocus();
}

void ArchiveCalendarEntryPopover::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_openButton) {
        m_openButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ArchiveCalendarEntryPopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!m_opening && onDismiss)
        onDismiss();
}

void ArchiveCalendarEntryPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(KitColors::primary(palette(), 0.15));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace sayloom

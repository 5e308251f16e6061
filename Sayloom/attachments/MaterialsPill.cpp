#include "attachments/MaterialsPill.h"

#include "attachments/BusySpinner.h"
#include "attachments/MaterialsImport.h"
#include "interfacekit/KitStyle.h"

#include <QMenu>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

constexpr int symbolSize = 14;

} // namespace

MaterialsPill::MaterialsPill(const QUuid &ownerID, QWidget *parent)
    : QToolButton(parent), m_ownerID(ownerID), m_spinner(new BusySpinner(symbolSize, this))
{
    // The spinner is never shown itself: its frames become the pill's icon.
    m_spinner->hide();
    connect(m_spinner, &BusySpinner::turned, this, [this](double angle) {
        setIcon(QIcon(BusySpinner::frame(angle, KitColors::secondary(palette()), symbolSize, devicePixelRatioF())));
    });
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setFont(TextStyles::font(TextStyle::caption));
    setIconSize(QSize(symbolSize, symbolSize));
    setContentsMargins(9, 4, 9, 4);
    setStyleSheet(u"QToolButton { padding: 4px 9px; border: none; background: transparent; }"
                  u"QToolButton::menu-indicator { image: none; width: 0; }"_s);
    showPaperclip();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_count >= 1)
            Q_EMIT showRequested();
    });
    connect(&AttachmentImportActivity::shared(), &AttachmentImportActivity::changed, this, &MaterialsPill::updateBusy);
    setCount(0);
    updateBusy();
}

void MaterialsPill::showPaperclip()
{
    setIcon(QIcon(Symbols::pixmap(u"paperclip"_s, KitColors::secondary(palette()), symbolSize)));
}

void MaterialsPill::updateBusy()
{
    const bool busy = !m_ownerID.isNull() && AttachmentImportActivity::shared().isImporting(m_ownerID);
    if (busy != m_busy) {
        m_busy = busy;
        if (busy) {
            m_spinner->start();
        } else {
            m_spinner->stop();
            showPaperclip();
        }
    }
    // The button form stays usable while busy; the menu form does not open.
    setEnabled(!m_busy || m_count >= 1);
}

void MaterialsPill::setCount(qint64 count)
{
    count = std::max<qint64>(count, 0);
    if (count == m_count)
        return;
    m_count = count;
    if (count >= 1) {
        if (QMenu *old = menu()) {
            setMenu(nullptr);
            old->deleteLater();
        }
        setPopupMode(QToolButton::DelayedPopup);
        setText(QString::number(count));
        setToolTip(u"Материалы встречи — показать"_s);
        setAccessibleName(u"Материалы: "_s + QString::number(count) + u". Показать"_s);
    } else {
        auto *menu = new QMenu(this);
        connect(menu->addAction(u"Написать заметку…"_s), &QAction::triggered, this, &MaterialsPill::newNoteRequested);
        connect(menu->addAction(u"Выбрать файл…"_s), &QAction::triggered, this, &MaterialsPill::addFileRequested);
        menu->addSeparator();
        menu->addAction(u"Или перетащите файл на карточку встречи"_s)->setEnabled(false);
        setMenu(menu);
        setPopupMode(QToolButton::InstantPopup);
        setText(u"+"_s);
        setToolTip(u"Приложить материал — заметку или файл. Ассистент читает материалы вместе с транскриптом — и по ним отвечает."_s);
        setAccessibleName(u"Приложить материал"_s);
    }
    updateBusy();
    update();
}

void MaterialsPill::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = capsule.height() / 2;
        if (m_count >= 1) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(KitColors::secondary(palette(), 0.12));
        } else {
            QPen dashes(KitColors::secondary(palette(), 0.45), 1);
            dashes.setDashPattern({3, 2});
            painter.setPen(dashes);
            painter.setBrush(Qt::NoBrush);
        }
        painter.drawRoundedRect(capsule, radius, radius);
    }
    QToolButton::paintEvent(event);
}

QStringList MaterialsPill::menuTexts() const
{
    QStringList texts;
    if (menu()) {
        for (const QAction *action : menu()->actions())
            texts.append(action->isSeparator() ? u"—"_s : action->text());
    }
    return texts;
}

} // namespace sayloom

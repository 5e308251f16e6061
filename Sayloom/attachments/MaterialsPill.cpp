#include "attachments/MaterialsPill.h"

#include "interfacekit/KitStyle.h"

#include <QMenu>

using namespace Qt::StringLiterals;

namespace sayloom {

MaterialsPill::MaterialsPill(QWidget *parent) : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setFont(TextStyles::font(TextStyle::caption));
    setIcon(QIcon(Symbols::pixmap(u"paperclip"_s, KitColors::secondary(palette()), 14)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_count >= 1)
            Q_EMIT showRequested();
    });
    setCount(0);
}

void MaterialsPill::setCount(qint64 count)
{
    count = std::max<qint64>(count, 0);
    if (count == m_count)
        return;
    m_count = count;
    if (count >= 1) {
        setMenu(nullptr);
        setPopupMode(QToolButton::DelayedPopup);
        setText(QString::number(count));
        setToolTip(u"Материалы встречи — показать"_s);
        setAccessibleName(u"Материалы: "_s + QString::number(count) + u". Показать"_s);
        return;
    }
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

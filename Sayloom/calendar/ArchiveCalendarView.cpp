#include "calendar/ArchiveCalendarView.h"

#include "calendar/ArchiveCalendarBlock.h"
#include "calendar/ArchiveCalendarMonthGrid.h"
#include "calendar/ArchiveCalendarWeekGrid.h"
#include "interfacekit/KitStyle.h"

#include <QApplication>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

ArchiveCalendarView::ArchiveCalendarView(CalendarClock *clock, QWidget *parent) : QStackedWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);

    m_emptyState = new QWidget(this);
    m_emptyState->setFocusPolicy(Qt::StrongFocus);
    auto *emptyLayout = new QVBoxLayout(m_emptyState);
    emptyLayout->addStretch(1);
    auto *icon = new QLabel(m_emptyState);
    icon->setPixmap(Symbols::pixmap(u"calendar"_s, KitColors::secondary(palette()), 40));
    icon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(icon);
    auto *title = new QLabel(u"Записей пока нет"_s, m_emptyState);
    title->setFont(TextStyles::font(TextStyle::title3, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(title);
    auto *description = new QLabel(u"Записанные встречи появятся здесь по дням и часам."_s, m_emptyState);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    KitColors::setTextColor(description, KitColors::secondary(palette()));
    emptyLayout->addWidget(description);
    emptyLayout->addStretch(1);
    addWidget(m_emptyState);

    m_weekGrid = new ArchiveCalendarWeekGrid(clock, this);
    addWidget(m_weekGrid);
    m_monthGrid = new ArchiveCalendarMonthGrid(clock, this);
    addWidget(m_monthGrid);

    const struct {
        QKeySequence keys;
        std::function<void(ArchiveCalendarView *)> action;
    } bindings[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Left), [](ArchiveCalendarView *view) { if (view->m_actions.shift) view->m_actions.shift(-1); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Right), [](ArchiveCalendarView *view) { if (view->m_actions.shift) view->m_actions.shift(1); }},
        {QKeySequence(Qt::CTRL | Qt::Key_T), [](ArchiveCalendarView *view) { if (view->m_actions.today) view->m_actions.today(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_1), [](ArchiveCalendarView *view) { if (view->m_actions.setMode) view->m_actions.setMode(ArchiveCalendarMode::workWeek); }},
        {QKeySequence(Qt::CTRL | Qt::Key_2), [](ArchiveCalendarView *view) { if (view->m_actions.setMode) view->m_actions.setMode(ArchiveCalendarMode::week); }},
        {QKeySequence(Qt::CTRL | Qt::Key_3), [](ArchiveCalendarView *view) { if (view->m_actions.setMode) view->m_actions.setMode(ArchiveCalendarMode::month); }},
    };
    for (const auto &binding : bindings) {
        auto *shortcut = new QShortcut(binding.keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        const auto action = binding.action;
        connect(shortcut, &QShortcut::activated, this, [this, action] { action(this); });
        m_shortcuts.append(shortcut);
    }
    setCurrentWidget(m_emptyState);
}

void ArchiveCalendarView::setActions(const ArchiveCalendarActions &actions)
{
    m_actions = actions;
    m_weekGrid->setActions(actions);
    m_monthGrid->setActions(actions);
}

void ArchiveCalendarView::setInputs(const ArchiveCalendarInputs &inputs)
{
    m_inputs = inputs;
    QWidget *shown = m_emptyState;
    if (!inputs.isArchiveEmpty) {
        if (inputs.mode == ArchiveCalendarMode::month) {
            m_monthGrid->setInputs(inputs);
            shown = m_monthGrid;
        } else {
            m_weekGrid->setInputs(inputs, inputs.mode == ArchiveCalendarMode::workWeek);
            shown = m_weekGrid;
        }
    }
    const bool hadFocus = isAncestorOf(QApplication::focusWidget()) || hasFocus();
    setCurrentWidget(shown);
    // The shortcuts follow the focus: it stays inside the view when the content changes.
    if (hadFocus && !isAncestorOf(QApplication::focusWidget()))
        setFocus();
}

} // namespace sayloom

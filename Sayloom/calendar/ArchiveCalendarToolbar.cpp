#include "calendar/ArchiveCalendarToolbar.h"

#include "calendar/ArchiveCalendarBlock.h"
#include "interfacekit/KitStyle.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace sayloom {

ArchiveCalendarToolbar::ArchiveCalendarToolbar(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);

    m_picker = new QWidget(this);
    m_picker->setFixedWidth(pickerWidth);
    m_picker->setAccessibleName(u"Вид"_s);
    m_picker->setToolTip(u"Будни (без пустых выходных) — Ctrl+1, неделя — Ctrl+2, месяц — Ctrl+3"_s);
    auto *pickerLayout = new QHBoxLayout(m_picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    const std::pair<ArchiveCalendarMode, QString> options[] = {
        {ArchiveCalendarMode::workWeek, u"Будни"_s},
        {ArchiveCalendarMode::week, u"Неделя"_s},
        {ArchiveCalendarMode::month, u"Месяц"_s},
    };
    for (const auto &[mode, title] : options) {
        auto *button = new QToolButton(m_picker);
        button->setText(title);
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setToolTip(m_picker->toolTip());
        m_group->addButton(button, int(mode));
        pickerLayout->addWidget(button);
    }
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        if (onSetMode)
            onSetMode(ArchiveCalendarMode(id));
    });
    layout->addWidget(m_picker);
    layout->addStretch(1);

    auto makeButton = [this, layout](const QString &symbol, const QString &text) {
        auto *button = new QToolButton(this);
        if (!symbol.isEmpty()) {
            const QPixmap icon = calendarSymbol(symbol, palette().color(QPalette::ButtonText), 16);
            if (icon.isNull())
                button->setText(symbol == u"chevron.left"_s ? u"‹"_s : u"›"_s);
            else
                button->setIcon(icon);
        } else {
            button->setText(text);
        }
        layout->addWidget(button);
        return button;
    };
    m_previous = makeButton(u"chevron.left"_s, QString());
    m_previous->setAccessibleName(u"Назад"_s);
    m_today = makeButton(QString(), u"Сегодня"_s);
    m_today->setToolTip(u"Перейти к сегодняшнему дню (Ctrl+T)"_s);
    m_next = makeButton(u"chevron.right"_s, QString());
    m_next->setAccessibleName(u"Вперёд"_s);
    connect(m_previous, &QToolButton::clicked, this, [this] {
        if (onShift)
            onShift(-1);
    });
    connect(m_today, &QToolButton::clicked, this, [this] {
        if (onToday)
            onToday();
    });
    connect(m_next, &QToolButton::clicked, this, [this] {
        if (onShift)
            onShift(1);
    });
    setMode(m_mode);
}

QToolButton *ArchiveCalendarToolbar::modeButton(ArchiveCalendarMode mode) const
{
    return static_cast<QToolButton *>(m_group->button(int(mode)));
}

void ArchiveCalendarToolbar::setMode(ArchiveCalendarMode mode)
{
    m_mode = mode;
    if (QAbstractButton *button = m_group->button(int(mode)))
        button->setChecked(true);
    updateTooltips();
}

void ArchiveCalendarToolbar::updateTooltips()
{
    const bool month = m_mode == ArchiveCalendarMode::month;
    m_previous->setToolTip(month ? u"Предыдущий месяц (Ctrl+←)"_s : u"Предыдущая неделя (Ctrl+←)"_s);
    m_next->setToolTip(month ? u"Следующий месяц (Ctrl+→)"_s : u"Следующая неделя (Ctrl+→)"_s);
}

} // namespace sayloom

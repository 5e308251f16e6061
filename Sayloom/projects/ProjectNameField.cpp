#include "projects/ProjectNameField.h"

#include "interfacekit/KitStyle.h"
#include "projects/ProjectActions.h"
#include "projects/ProjectStore.h"

#include <QFocusEvent>
#include <QHideEvent>

using namespace Qt::StringLiterals;

namespace sayloom {

ProjectNameField::ProjectNameField(const Project &project, ModelContext *context, QWidget *parent)
    : QLineEdit(parent), m_project(project), m_context(context)
{
    setFrame(false);
    setFont(TextStyles::font(TextStyle::title, QFont::Bold));
    setPlaceholderText(u"Название проекта"_s);
    setToolTip(u"Нажмите, чтобы переименовать проект"_s);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    setPalette(colors);

    m_observer = std::make_unique<Observer>(Observer::Callback(), [this](const Record &, int) { nameChangedElsewhere(); });
    setText(m_observer->track([&] { return m_project.name(); }));
    connect(this, &QLineEdit::returnPressed, this, &ProjectNameField::commit);
}

ProjectNameField::~ProjectNameField() = default;

void ProjectNameField::nameChangedElsewhere()
{
    if (hasFocus())
        return;
    const QString name = m_project.name();
    if (text() != name)
        setText(name);
}

void ProjectNameField::commit()
{
    if (!m_project.isLive() || !m_context)
        return;
    const QString trimmed = text().trimmed();
    if (trimmed.isEmpty() || trimmed == m_project.name())
        return;
    ProjectStore::rename(m_project, trimmed);
    ProjectActions::saveEdit(*m_context, u"название проекта"_s);
}

void ProjectNameField::focusInEvent(QFocusEvent *event)
{
    m_didEdit = true;
    QLineEdit::focusInEvent(event);
}

void ProjectNameField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    commit();
}

void ProjectNameField::hideEvent(QHideEvent *event)
{
    if (m_didEdit && !event->spontaneous())
        commit();
    QLineEdit::hideEvent(event);
}

} // namespace sayloom

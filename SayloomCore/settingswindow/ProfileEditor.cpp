#include "settingswindow/ProfileEditor.h"

#include "recognition/SpeakerStore.h"
#include "records/Speaker.h"
#include "store/ModelContext.h"

namespace sayloom {

namespace {

QString nameShown(const QString &stored)
{
    return isOwnerAlias(stored) ? QString() : stored;
}

} // namespace

void ProfileEditor::load()
{
    const std::optional<Speaker> owner = SpeakerStore::localUser(m_context);
    m_name = owner ? nameShown(owner->name()) : QString();
    m_department = owner ? owner->department() : QString();
    m_loadedName = m_name.trimmed();
    m_loadedDepartment = m_department.trimmed();
}

bool ProfileEditor::saveName()
{
    const QString typed = m_name.trimmed();
    // The user did not touch the field: whatever the store holds now stays.
    if (typed == m_loadedName)
        return false;
    const std::optional<Speaker> owner = SpeakerStore::localUser(m_context);
    const QString stored = owner ? nameShown(owner->name()) : QString();
    if (typed == stored) {
        m_loadedName = typed;
        return false;
    }
    if (!owner && typed.isEmpty())
        return false;
    SpeakerStore::setLocalUserName(typed, m_context);
    m_loadedName = typed;
    return true;
}

bool ProfileEditor::saveDepartment()
{
    const QString typed = m_department.trimmed();
    if (typed == m_loadedDepartment)
        return false;
    const std::optional<Speaker> owner = SpeakerStore::localUser(m_context);
    const QString stored = owner ? owner->department() : QString();
    if (typed == stored) {
        m_loadedDepartment = typed;
        return false;
    }
    if (!owner && typed.isEmpty())
        return false;
    SpeakerStore::setLocalUserDepartment(typed, m_context);
    m_loadedDepartment = typed;
    return true;
}

} // namespace sayloom

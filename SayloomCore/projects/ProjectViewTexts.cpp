#include "projects/ProjectViewTexts.h"

#include "records/MeetingColorAssignment.h"

using namespace Qt::StringLiterals;

namespace sayloom::ProjectViewTexts {

int paletteIndex(const Project &project)
{
    return int(MeetingColorAssignment::paletteIndex(project.id(), project.colorIndex(), paletteCount));
}

MoveMenu moveMenu(const ProjectTree &tree, const QUuid &id)
{
    MoveMenu menu;
    const std::optional<ProjectTree::Node> node = tree.node(id);
    if (!node)
        return menu;
    menu.offersTopLevel = !tree.path(id).isEmpty();
    for (const ProjectTree::MenuEntry &entry : tree.menuEntries()) {
        if (tree.canMove(id, entry.id))
            menu.targets.append(entry);
    }
    return menu;
}

QString dragBadge(const ProjectTree &tree, const QUuid &id)
{
    const qsizetype descendants = tree.subtreeIDs(id).size() - 1;
    if (descendants < 1)
        return QString();
    return u"+"_s + QString::number(descendants);
}

QStringList ancestorNames(const ProjectTree &tree, const QUuid &id)
{
    QStringList names;
    for (const ProjectTree::Node &ancestor : tree.path(id))
        names.append(ancestor.name);
    return names;
}

QString breadcrumb(const QStringList &ancestors)
{
    return ancestors.join(u" / "_s);
}

QString ownOnlyMenuTitle(bool isOwnOnly)
{
    return isOwnOnly ? u"Показывать со вложенными"_s : u"Показывать только свои"_s;
}

QString ownOnlyMenuSymbol(bool isOwnOnly)
{
    return isOwnOnly ? u"list.bullet.indent"_s : u"list.bullet"_s;
}

QString ownOnlySwitchTitle(bool isOwnOnly)
{
    return isOwnOnly ? u"Свои"_s : u"Все"_s;
}

QString ownOnlySwitchSymbol(bool isOwnOnly)
{
    return isOwnOnly ? u"list.bullet"_s : u"list.bullet.indent"_s;
}

QString ownOnlySwitchToolTip(bool isOwnOnly)
{
    return isOwnOnly ? u"Показаны только встречи самого проекта. Включить встречи подпроектов"_s
                     : u"Показаны встречи проекта и его подпроектов. Оставить только свои"_s;
}

StatusTint statusTint(Project::Status status)
{
    switch (status) {
    case Project::Status::active: return StatusTint::green;
    case Project::Status::paused: return StatusTint::orange;
    case Project::Status::done:
    case Project::Status::archived: return StatusTint::secondary;
    }
    return StatusTint::secondary;
}

} // namespace sayloom::ProjectViewTexts

#pragma once

#include "projects/ProjectTree.h"
#include "records/Project.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace sayloom {

// What the project tree's rows and headers show and offer, worked out from the tree and the
// project: the move menu, the drag preview's badge, the breadcrumb, the own/all texts and the
// status tint. The widgets only paint these.
namespace ProjectViewTexts {

inline constexpr int paletteCount = 32;

// The project's colour in the shared palette: its stored index when that lies in the palette,
// else one derived from its id (the same in every run).
int paletteIndex(const Project &project);

// The "Переместить в…" submenu of a row: "На верхний уровень" for a project below the top level,
// then every project (depth first, titled with its path) under which the tree lets it move.
struct MoveMenu {
    bool offersTopLevel = false;
    QList<ProjectTree::MenuEntry> targets;

    bool operator==(const MoveMenu &) const = default;
};
MoveMenu moveMenu(const ProjectTree &tree, const QUuid &id);

// The badge of a dragged project: "+N" with N its descendants; empty for a leaf or an unknown id.
QString dragBadge(const ProjectTree &tree, const QUuid &id);

// The names of the project's ancestors from the top level down, and them joined by " / " (empty
// for a top-level project).
QStringList ancestorNames(const ProjectTree &tree, const QUuid &id);
QString breadcrumb(const QStringList &ancestors);

// The row menu's own/all item names the state it switches to.
QString ownOnlyMenuTitle(bool isOwnOnly);      // "Показывать со вложенными" / "Показывать только свои"
QString ownOnlyMenuSymbol(bool isOwnOnly);     // "list.bullet.indent" / "list.bullet"
// The column header's switch names the state shown; its tooltip also what a click does.
QString ownOnlySwitchTitle(bool isOwnOnly);    // "Свои" / "Все"
QString ownOnlySwitchSymbol(bool isOwnOnly);   // "list.bullet" / "list.bullet.indent"
QString ownOnlySwitchToolTip(bool isOwnOnly);

// The status badge's colour: green for active, orange for paused, the secondary colour otherwise.
enum class StatusTint { green, orange, secondary };
StatusTint statusTint(Project::Status status);

} // namespace ProjectViewTexts

} // namespace sayloom

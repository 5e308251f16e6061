#pragma once

#include <QObject>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace sayloom {

// Where on a project row a drop lands: just above it (a sibling before it), onto it (a child of
// it) or just below it (a sibling after it).
enum class ProjectDropZone : std::uint8_t { before = 0, onto = 1, after = 2 };

struct ProjectDropTarget {
    QUuid id;   // the project row under the pointer
    ProjectDropZone zone = ProjectDropZone::onto;

    bool operator==(const ProjectDropTarget &) const = default;
};

// The zone under the pointer, `y` points below the row's top edge. A drag without a project
// (meetings only) is always onto the row. Otherwise the top and bottom bands, a quarter of the row
// but at most 6 points each, mean before and after; a pointer exactly on a band's edge is onto.
// A row not measured yet (height 1 or less) counts as 1 point high with bands of 0.25. With
// `suppressAfter` (an expanded parent, whose children follow it) the bottom band is onto too.
ProjectDropZone projectDropZone(double y, double rowHeight, bool carriesProject, bool suppressAfter);

// The one drop target of the project tree, shared by all its rows: at most one row shows drop
// feedback at a time. Main thread only.
class ProjectDropModel : public QObject {
    Q_OBJECT
public:
    explicit ProjectDropModel(QObject *parent = nullptr) : QObject(parent) {}

    const std::optional<ProjectDropTarget> &target() const { return m_target; }
    // Assigns and tells `targetChanged` only when the value differs from the current one.
    void setTarget(const std::optional<ProjectDropTarget> &target);

    // The target's zone when the target is this row; none otherwise.
    std::optional<ProjectDropZone> zone(const QUuid &rowID) const;
    // A zone makes the row the target. No zone (the pointer left the row) clears the target only
    // while it still names this row, so leaving a row never clears what another row has set.
    void setZone(const std::optional<ProjectDropZone> &zone, const QUuid &rowID);

Q_SIGNALS:
    void targetChanged();

private:
    std::optional<ProjectDropTarget> m_target;
};

} // namespace sayloom

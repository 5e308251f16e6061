#pragma once

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

class SettingsStore;

// The project outline's choices kept across launches: the expanded projects and the projects whose
// meeting filter covers only their own meetings. Each is a set of project ids stored as a list of
// upper-case UUID texts in ascending order.
namespace ProjectViewState {

enum class Key { expanded, ownOnly };

// "sayloom.projects.expanded", "sayloom.projects.ownOnly".
QString rawValue(Key key);
std::optional<Key> keyFromRawValue(const QString &text);

// The stored set; empty when the key is absent or holds anything but a list of texts. Entries
// that are not UUIDs are skipped.
QSet<QUuid> load(Key key, SettingsStore &store);
// Replaces the stored list with the set's ids, sorted (an empty set stores an empty list).
void save(const QSet<QUuid> &ids, Key key, SettingsStore &store);
// Removes the ids from both sets; a set that held none of them is not written.
void forget(const QSet<QUuid> &ids, SettingsStore &store);

} // namespace ProjectViewState

} // namespace sayloom

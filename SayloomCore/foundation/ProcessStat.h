#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace sayloom {

// The fields of /proc/<pid>/stat that follow the program name, from field 3 (the state) on, so
// field n is at index n - 3. The name in parentheses may hold blanks and parentheses itself: the
// fields begin after the last ")". None when the file cannot be read or has no name.
std::optional<QList<QByteArray>> processStatFields(qint64 processId);

} // namespace sayloom

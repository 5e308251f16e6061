#pragma once

#include <QString>
#include <QStringList>

namespace sayloom {

class ModelContext;

// The two passes that tidy up before the launch recovery looks at interrupted recordings. Neither
// fails towards its caller.
namespace LaunchCleanup {

// Clears the "interrupted" mark of meetings that still have lines (they evidently finished),
// saves once and logs the count. Answers how many were cleared and saved. A failed save goes to
// the store-health alert and takes back these changes when the context had no others.
int clearFalseInterruptedMarks(ModelContext &context);
// Removes the entries of `recordingsRoot` whose names begin with ".import-" (leftovers of cut-off
// imports; a symbolic link is removed as a link) with one lifecycle-log line each; answers their
// names. A folder that cannot be listed holds nothing.
QStringList removeAbandonedImportFolders(const QString &recordingsRoot);

} // namespace LaunchCleanup

} // namespace sayloom

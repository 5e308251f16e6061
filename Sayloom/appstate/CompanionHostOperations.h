#pragma once

#include "foundation/Date.h"
#include "search/TranscriptSearchIndex.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace sayloom {

class AppState;
class Meeting;

// What the companion service may read of the application state and start in it: the busy
// meetings, the running recording, a meeting's track files, the archive search and the warming of
// its index. All on the main thread.
namespace CompanionHostOperations {

struct LiveRecording {
    Date startedAt;
    std::optional<QString> app;
};

struct Tracks {
    std::optional<QString> mic;      // "mic.m4a", else "mic.caf"
    std::optional<QString> system;   // "system.m4a"
};

// The pipeline's queued, transcribed and post-processed meetings and the one being recorded.
QSet<QUuid> busyMeetingIDs(const AppState &state);
// None while nothing is recorded. The start is the state's recording start, else the meeting's,
// else now; the app is the meeting's call application (none when the meeting is gone).
std::optional<LiveRecording> liveRecording(AppState &state);
Tracks trackFiles(const Meeting &meeting);
// The archive search over the meetings that are not being recorded, after warming the index; the
// flag is false when some meeting was still missing from the index.
QCoro::Task<std::pair<QList<TranscriptSearchIndex::Hit>, bool>> search(AppState &state, QString query, qint64 limit,
                                                                        std::optional<QString> speaker);
// Starts warming the search index, only while nothing is recorded or processed.
void warmSearchIndex(AppState &state);

} // namespace CompanionHostOperations

} // namespace sayloom

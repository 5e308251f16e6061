#pragma once

#include "foundation/Error.h"
#include "records/Meeting.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

class ModelContext;
class Speaker;
class StoreError;

// Joins meetings whose audio has been joined into one: the first meeting of the list survives
// and takes over the lines, bookmarks, screenshots, attachments and projects of the others (the
// parts), with times shifted to where each part lies in the joined audio. Logs are appended,
// microphone gates and call rosters joined, summaries and scenario results dropped, and the
// voiceprints taken from the parts relearned from the merged meeting.
//
// The merge works on records only and saves the context once, at the end, in one transaction.
// Changes the context held before the call are saved with it. When anything fails, the context
// is rolled back (to the stored state, which the failed merge never touched) and the failure is
// thrown; the parts then keep everything they had. After a successful merge the parts are still
// in the store, emptied; deleting them (and their audio folders) is the caller's.
namespace MeetingMerge {

// A merge that did not happen. The store and the meetings are as they were before the call.
class Error : public sayloom::Error {
public:
    enum class Case {
        LinesUnreadable,  // a part's lines could not be read; nothing was changed
        SaveFailed,       // the merge could not be stored; everything was rolled back
    };

    Error(Case kind, QString message) : sayloom::Error(std::move(message)), m_case(kind) {}
    Case kind() const { return m_case; }

    static Error linesUnreadable(const QString &title, const sayloom::Error &cause);
    static Error saveFailed(const sayloom::Error &cause);

private:
    Case m_case;
};

// Between the first meeting's recognition log and each appended one.
inline const QString logSeparator = QStringLiteral("\n\n\u2014 объединено \u2014\n\n");
// Voiced seconds a speaker needs for a voiceprint learned from the merged meeting, unless it
// already held one from a meeting of the list.
inline constexpr double voicedSecondsThreshold = 20.0;
inline const QString meetingScopePrefix = QStringLiteral("meeting:");

// Where each meeting's stretch begins in the joined audio: 0, then the running sum of the
// lengths before it, a negative or undefined length counting as 0.
QList<double> partOffsets(const QList<double> &segmentLengths);

// Merges `meetings` (distinct, of `context`, survivor first, in the order of the joined audio;
// one segment length each) and returns the survivor. Fewer than two meetings or a length list of
// another size: nothing is done, and the first meeting (none for an empty list) is returned.
// Throws `MeetingMerge::Error` when the merge could not be done or stored.
std::optional<Meeting> merge(const QList<Meeting> &meetings, const QList<double> &segmentLengths, ModelContext &context);

// The speaker has a line with an embedding in the meeting with this id; false when the lines
// cannot be read.
bool hasEmbeddedLines(const Speaker &speaker, const QUuid &meetingID, ModelContext &context);

} // namespace MeetingMerge

} // namespace sayloom

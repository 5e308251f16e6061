#pragma once

#include "foundation/Error.h"
#include "records/Meeting.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

class ModelContext;
class Speaker;

// Cuts a meeting in two at a moment of its audio. The meeting keeps its record and everything
// before the moment (the head); a new meeting "<title> (2)" gets everything from the moment on,
// times shifted to its own audio: lines and marks, the cut microphone gate and call roster, the
// projects. Summaries and scenario results, which described the whole meeting, are dropped, and
// the voiceprints taken from the meeting are rebuilt per side.
//
// The split works on records only and saves the context once, at the end, in one transaction.
// Changes the context held before the call are saved with it. When anything fails, the context
// is rolled back (the new meeting leaves it) and the failure is thrown.
namespace MeetingSplit {

// A split that did not happen. The store and the meeting are as they were before the call.
class Error : public sayloom::Error {
public:
    enum class Case {
        LinesUnreadable,  // the meeting's lines could not be read; nothing was changed
        SaveFailed,       // the split could not be stored; everything was rolled back
    };

    Error(Case kind, QString message) : sayloom::Error(std::move(message)), m_case(kind) {}
    Case kind() const { return m_case; }

    static Error linesUnreadable(const QString &title, const sayloom::Error &cause);
    static Error saveFailed(const sayloom::Error &cause);

private:
    Case m_case;
};

inline const QString titleSuffix = QStringLiteral(" (2)");
// Voiced seconds a speaker needs for a voiceprint of one side, unless it already held one from
// the meeting that was split.
inline constexpr double voicedSecondsThreshold = 20.0;

// Splits `meeting` at `at` seconds; the new meeting's recording folder is `audioFolder` (one
// plain folder name, else `RecordError` before anything changes), `headLength` and `tailLength`
// are the real lengths of the two halves of the audio. Returns the new meeting, inserted and
// saved; none, with nothing changed, when `at` is not above 0. Throws `MeetingSplit::Error`
// when the split could not be done or stored.
std::optional<Meeting> split(Meeting meeting, const QString &audioFolder, ModelContext &context, double at,
                             double headLength, double tailLength);

// The speaker has a line with an embedding in the meeting with this id; false when the lines
// cannot be read.
bool hasEmbeddedLines(const Speaker &speaker, const QUuid &meetingID, ModelContext &context);

} // namespace MeetingSplit

} // namespace sayloom

#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace sayloom {

class Meeting;
class ModelContext;
class Speaker;

// The answers to the meeting page's who-is-this questions: naming a voice, joining it to a person,
// rejecting a suggestion; each applied answer comes with the record that takes it back. Synchronous,
// on the thread of the context given (the main context). An answer is saved before it returns; a
// save that fails is reported to the store-health alert, takes back only the answer's own changes
// and makes the answer return none (or the undo false), never a success.
namespace ParticipantAnswers {

// The steps an undo record can hold (defined outside it so that the step is complete in it).
// Lines moved from one voice to another person.
struct UndoMoved {
    QList<QUuid> lines;
    QUuid from;
    QString fromName;
    bool fromWasNamed = false;
    QUuid to;
    bool operator==(const UndoMoved &) const = default;
};
// An unnamed voice given a name. `givenName` is the name it was given and `printLearned` the
// meeting's print the naming left (none when it left none): the undo takes back only what is
// still as the naming left it.
struct UndoNamed {
    QUuid speaker;
    QString placeholder;
    std::optional<QList<float>> printBefore;
    QString givenName;
    std::optional<QList<float>> printLearned;
    bool operator==(const UndoNamed &) const = default;
};
struct UndoRejected {
    QString key;
    bool operator==(const UndoRejected &) const = default;
};
struct Undo {
    using Moved = UndoMoved;
    using Named = UndoNamed;
    using Rejected = UndoRejected;
    using Step = std::variant<Moved, Named, Rejected>;

    Step step;
    QUuid voiceID;
    QString message;
    std::optional<QUuid> hintPersonID;
    std::optional<float> hintDistance;

    bool operator==(const Undo &) const = default;
};

// Naming an unnamed voice from chosen lines relearns its print of the meeting only from this much
// voiced speech; with less the meeting's print goes.
inline constexpr double namingMinSeconds = 30.0;

// The speaker's live lines of the meeting by start (ties keep the meeting's order).
QList<QUuid> voiceLineIDs(const QUuid &speakerID, const Meeting &meeting);

// Gives the voice's lines (all of them when `lines` is none) to the person. Refused (none) for a
// voice or meeting that is gone, the same speaker on both sides, the owner on either side, or no lines.
std::optional<Undo> moveVoice(Speaker voice, const std::optional<QList<QUuid>> &lines, Speaker person, Meeting meeting,
                              ModelContext &context, const QString &summary);
// Names the voice as typed (blanks collapsed): joins it to the person of that name, moves a named
// voice's lines to the person of that name (made when missing), or names an unnamed voice and
// relearns its print of this meeting from the given lines. None when refused.
std::optional<Undo> nameVoice(Speaker voice, const QString &typedName, const std::optional<QList<QUuid>> &lines,
                              Meeting meeting, ModelContext &context);
// Remembers the rejected suggestion's key among the dismissed keys.
Undo rejectHint(const QUuid &voiceID, const QString &key, const QString &summary);

// Takes the answer back as far as the store still fits it; false when nothing of it could be.
bool undo(const Undo &record, Meeting meeting, ModelContext &context);

} // namespace ParticipantAnswers

} // namespace sayloom

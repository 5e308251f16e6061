#pragma once

#include "recognition/Voiceprint.h"
#include "recognition/VoiceprintAudit.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

namespace sayloom {

class Meeting;
class ModelContext;
class Speaker;
class Utterance;

namespace VoiceprintExchange {
struct VoiceprintExportFile;
struct ImportReport;
} // namespace VoiceprintExchange

// Synchronous operations over speakers, their lines and their voiceprints in the caller's store
// context. They keep every print with the voice that still speaks in its meeting. Nothing here
// saves unless a function says so; fetches see the context's pending changes, and a fetch that
// fails counts as an empty result unless a function says otherwise.
namespace SpeakerStore {

// A person keeps at most this many voiceprints.
inline constexpr int maxPrintsPerPerson = 6;
// The minimum speech per meeting of a print that a rebuild learns.
inline constexpr double rebuildMinSeconds = 30;
// The voiced seconds a new print of a meeting needs.
inline constexpr double learnMinSeconds = 20;

// ---- Ground -----------------------------------------------------------------------------------

// The seconds-weighted mean of the lines' embeddings and the voiced seconds behind it.
struct VoicedEmbedding {
    QList<float> embedding;
    double seconds = 0;
};

// Over the lines with an embedding and a positive length (`end` - `start`, as a 32-bit weight),
// in 32-bit arithmetic: none when no such line exists. A vector longer or shorter than the first
// one adds only over their common positions.
std::optional<VoicedEmbedding> weightedEmbedding(const QList<Utterance> &lines);

// The meeting's lines that count, in the meeting's order: still in a context and not deleted there.
QList<Utterance> liveUtterances(const Meeting &meeting);
// The line is one of `ids` and belongs to that speaker and meeting.
bool utteranceMatches(const Utterance &line, const QSet<QUuid> &ids, const QUuid &speakerID, const QUuid &meetingID);
// Some line anywhere, pending changes included, refers to the speaker; true when that cannot be read.
bool hasLines(const QUuid &speakerID, ModelContext &context);
// Neither the owner nor a named person with prints or profile details, and no line refers to it.
bool isDisposable(const Speaker &speaker, ModelContext &context);

// The store queries. They throw the store's error.
QList<Utterance> linesOfSpeaker(const QUuid &speakerID, ModelContext &context);
QList<Utterance> linesOfSpeakerInMeeting(const QUuid &speakerID, const QUuid &meetingID, ModelContext &context);
QList<Utterance> linesOfMeeting(const QUuid &meetingID, ModelContext &context);
QList<Speaker> namedPeople(ModelContext &context);

// ---- Learning ---------------------------------------------------------------------------------

// Learns or refreshes the speaker's print of the meeting from those of `lines` that are its lines
// there. With `onlyUnrecognised`, a speaker without a print of the meeting learns only from lines
// that voice matching did not attribute. A new print needs `minSeconds` of voiced speech; a print
// the meeting already has is relearned from whatever speech there is.
void learnPrint(Speaker &speaker, const QUuid &meetingID, const QList<Utterance> &lines, bool onlyUnrecognised,
                double minSeconds);
// The same over the speaker's lines of the meeting, fetched from the context.
void learnMeetingPrint(Speaker &speaker, const QUuid &meetingID, ModelContext &context, bool onlyUnrecognised,
                       double minSeconds);
// Learns the meeting's print from the chosen lines when they hold `minSeconds` of voiced speech;
// otherwise drops the meeting's print. True when a print was learned.
bool learnPrintFromChosenLines(Speaker &speaker, const QUuid &meetingID, const QSet<QUuid> &ids,
                               const QList<Utterance> &lines, double minSeconds);

// What a rebuild of a person's prints did.
struct EnrollOutcome {
    enum class Case { built, tooLittleSpeech, noEmbeddings };
    Case kind = Case::noEmbeddings;
    qint64 meetings = 0;        // built: meetings that reached the minimum
    double bestSeconds = 0;     // tooLittleSpeech: the most speech of one meeting

    static EnrollOutcome built(qint64 meetings) { return {Case::built, meetings, 0}; }
    static EnrollOutcome tooLittleSpeech(double best) { return {Case::tooLittleSpeech, 0, best}; }
    static EnrollOutcome noEmbeddings() { return {}; }
    bool operator==(const EnrollOutcome &) const = default;
};

// Adds or refreshes a print of every meeting with at least `minSeconds` of the speaker's embedded
// speech, fewest seconds first, so the meetings with the most speech keep theirs. `beforeChange`
// runs once, right before the first change. The owner gives `noEmbeddings`.
EnrollOutcome rebuildPrints(Speaker &speaker, ModelContext &context, const std::function<void()> &beforeChange,
                            double minSeconds = rebuildMinSeconds);
// The speaker editor's form: the speaker-edit backup hook (with true) is the before-change action.
EnrollOutcome rebuildPrints(Speaker &speaker, ModelContext &context, double minSeconds = rebuildMinSeconds);
// Throws the prints away and learns them again from every meeting; false (nothing changed) when no
// meeting holds 20 s of embedded speech.
bool resetPrints(Speaker &speaker, ModelContext &context, const std::function<void()> &beforeChange = {});

// The voiceprint audit of the named people (a failed fetch reads as none).
VoiceprintAudit::Report auditNamedPeople(ModelContext &context);

// ---- Edits ------------------------------------------------------------------------------------

// Folds `source` into `target` across the archive: its lines, its prints after the target's (the
// newest 6 stay) and its named and owner marks; `source` is deleted. When the source's lines cannot
// be read, nothing changes.
void merge(const Speaker &source, const Speaker &target, ModelContext &context);
// Gives the chosen lines of the meeting to `target`; the prints of the meeting follow the lines.
void moveUtterances(const QList<QUuid> &ids, Speaker &target, Meeting &meeting, ModelContext &context,
                    bool printFollowsVoice);
// Deletes the speaker's lines in the meeting and its prints of it (saves once); deletes the
// speaker when it is left disposable. Without `saveDeletedLines` nothing is saved, so that a caller
// writes the whole edit in its own one save (the disposability check reads pending deletions).
void deleteParticipant(Speaker &speaker, Meeting &meeting, ModelContext &context, bool saveDeletedLines = true);
// Deletes the chosen lines of the meeting (saves once, unless told not to as above); speakers left
// without lines there lose their prints of it and are deleted when disposable.
void deleteUtterances(const QList<QUuid> &ids, Meeting &meeting, ModelContext &context, bool saveDeletedLines = true);

// Cuts a line at grapheme offsets of its displayed text into pieces of `speakers` (one more than
// `cuts`); the first non-blank piece stays in the line, the others become new lines (returned).
// A refused request changes nothing and returns nothing.
QList<Utterance> splitUtterance(const QUuid &lineID, const QList<qsizetype> &cuts, const QList<Speaker> &speakers,
                                Meeting &meeting, ModelContext &context);
// The two-piece form: the tail from `offset` goes to `tailSpeaker`.
std::optional<Utterance> splitLine(const QUuid &lineID, qsizetype offset, const Speaker &tailSpeaker, Meeting &meeting,
                                   ModelContext &context);
// Hands the speaker's lines of the meeting and its prints of it to a new unnamed voice
// ("Собеседник"), which it returns; deletes the speaker when it is left disposable.
Speaker splitOffVoice(Speaker &speaker, Meeting &meeting, ModelContext &context);

// ---- Import -----------------------------------------------------------------------------------

// Adds the file's prints to the named people of the same name (trimmed, lower-cased) or creates
// them. Does not save.
VoiceprintExchange::ImportReport importVoiceprints(const VoiceprintExchange::VoiceprintExportFile &file,
                                                   ModelContext &context);

// ---- The owner --------------------------------------------------------------------------------

std::optional<Speaker> localUser(ModelContext &context);
// The owner's record: the flagged one, else the speaker named exactly "Я" (flagged now), else a new
// one inserted into the context (not saved).
Speaker ensureLocalUser(ModelContext &context);
// Trimmed; blank becomes "Я". Saves; a failed save is reported to the store health record and the
// change stays in the context.
void setLocalUserName(const QString &name, ModelContext &context);
// Trimmed. A blank department creates no owner record. Saves as `setLocalUserName`.
void setLocalUserDepartment(const QString &department, ModelContext &context);
// Makes the speaker the owner; when another owner record exists, the speaker is merged into it.
void makeLocalUser(Speaker &speaker, ModelContext &context);

} // namespace SpeakerStore

} // namespace sayloom

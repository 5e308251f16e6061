#pragma once

#include "health/ReviewDecision.h"
#include "records/Speaker.h"
#include "recognition/SpeakerStore.h"
#include "retroattach/RetroAttachProposal.h"
#include "upkeep/GhostSweep.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace sayloom {

class Meeting;
class ModelContext;
class Speaker;

// The edits of who said what: naming voices, moving and deleting lines, merging and removing
// speakers, review decisions, person-card fields and voiceprints, splitting a voice by a plan, and
// retroactive attachments with their undo. Each runs to its end on the caller's thread in the
// context it is given and never locks. A speaker or meeting no longer in a context is gone: edits
// on it do nothing and say so.
//
// Saving: an edit that saves writes all its changes in one save. When that save fails, the failure
// goes to the store-health alert ("Данные не сохраняются"), the edit's changes are taken back
// (when the context held nothing else), no signal is posted, no sweep runs, and the store's error
// is thrown; callers need not alert again. Person-voice signals go out only after a successful save.
namespace SpeakerEditor {

// ---- Snapshots --------------------------------------------------------------------------------

// Run before a destructive edit; process-wide and replaceable (a demonstration session puts an
// action that does nothing). The standing action takes a forced snapshot of the shared store,
// noted "удаление участника" when called with false and without a note when called with true.
extern std::function<void(bool)> snapshotBeforeEdit;
void takeSnapshot(bool plain);

// ---- Naming -----------------------------------------------------------------------------------

struct RenameResult {
    enum class Kind { duplicate, renamed, unchanged, rejected, gone };
    Kind kind = Kind::unchanged;
    QUuid duplicateOf;   // `duplicate`: the person who already bears the name

    static RenameResult duplicate(const QUuid &personID) { return {Kind::duplicate, personID}; }
    static RenameResult renamed() { return {Kind::renamed, {}}; }
    static RenameResult unchanged() { return {Kind::unchanged, {}}; }
    static RenameResult rejected() { return {Kind::rejected, {}}; }
    static RenameResult gone() { return {Kind::gone, {}}; }
    bool operator==(const RenameResult &) const = default;
};

// Gives the speaker a new (trimmed) name and saves. A name another person bears (same name words)
// is `duplicate` with that person, or `rejected` for the owner; a placeholder, "Я" or a blank is
// `rejected`. Naming an unnamed voice posts the person-voice signal with its meetings.
RenameResult rename(Speaker speaker, const QString &newName, ModelContext &context);
// The named person (not the owner) whose name words equal the name's; of several, the one in most
// meetings, then the smallest id text. A failed fetch finds nobody.
std::optional<Speaker> existingSpeaker(const QString &name, const std::optional<QUuid> &excluding, ModelContext &context);
// A new speaker in the context (not saved): named with the trimmed name when it is a person's
// name, else the unnamed "Собеседник".
Speaker makeSpeaker(const std::optional<QString> &name, ModelContext &context);
// The existing person of that name, else a new speaker as `makeSpeaker` makes it.
Speaker findOrCreateSpeaker(const std::optional<QString> &name, ModelContext &context);
// Names the speaker with the text as given, without checks and without saving; an unnamed voice
// so named posts the person-voice signal.
void assignName(Speaker speaker, const QString &name);
// Takes a name back to a label that is not a person's name (a placeholder, blank or "Я") and
// saves; never for the owner. True when applied.
bool revertToLabel(Speaker speaker, const QString &label, ModelContext &context);
// Accepts the name a call service gave the speaker: saves and posts the person-voice signal.
bool confirmServiceName(Speaker speaker, ModelContext &context);
// Refuses the call service's name: remembers the refusal for the speaker's meetings and the given
// one, gives the speaker the first free placeholder label of the meeting and saves. False while the
// meeting is being processed.
bool refuseServiceName(Speaker speaker, const Meeting &meeting, ModelContext &context);

// ---- Moving lines, merging, removing ---------------------------------------------------------

// Whether one of the chosen live lines of the meeting belongs to an unnamed voice (not the owner).
bool takesLinesFromUnnamedVoice(const QList<QUuid> &lineIDs, const Meeting &meeting);
// Gives the chosen lines to `target` (prints follow). An unnamed voice's lines given to a named
// person post the person-voice signal for this meeting. With `sweep`, the speakers that lost the
// lines are swept afterwards; otherwise the outcome is `none`.
GhostSweep::Outcome moveLines(const QList<QUuid> &lineIDs, Speaker target, Meeting meeting, ModelContext &context,
                              bool sweep, bool save, bool snapshot);
// The same towards the person of that name, found or created; saves and sweeps. Returns the target.
std::pair<Speaker, GhostSweep::Outcome> moveLinesToName(const QList<QUuid> &lineIDs, const QString &name,
                                                        Meeting meeting, ModelContext &context, bool snapshot);
// Deletes the chosen lines, saves and sweeps their former speakers.
GhostSweep::Outcome deleteLines(const QList<QUuid> &lineIDs, Meeting meeting, ModelContext &context, bool snapshot);
// Folds `source` into `target` across the archive; never the owner as the source. `afterMerge` runs
// before the save. An unnamed voice merged into a named person posts the signal with its meetings.
void merge(Speaker source, Speaker target, ModelContext &context, bool save, bool snapshot,
           const std::function<void()> &afterMerge = {});
// Takes the speaker out of the meeting with its lines there (a snapshot first) and saves.
void deleteParticipant(Speaker speaker, Meeting meeting, ModelContext &context);
// Hands the speaker's lines and prints of the meeting to a new unnamed voice and saves.
void detach(Speaker speaker, Meeting meeting, ModelContext &context);
// Makes the speaker the owner (merged into an existing owner record) and saves.
void markAsLocalUser(Speaker speaker, ModelContext &context, const std::function<void()> &afterChange = {});

// ---- Review decisions and line routings --------------------------------------------------------

// Who owns the routed lines now, and which owners give lines to one or to several destinations.
struct RoutingPlan {
    QHash<QUuid, QUuid> owners;   // line id → its speaker's id
    QSet<QUuid> allSources;
    QSet<QUuid> sharedSources;
};
RoutingPlan planRouting(const QHash<QUuid, QList<QUuid>> &toExisting, const QList<QUuid> &toNew,
                        const QList<QUuid> &toDelete, const Meeting &meeting);
// The owners of the lines (lines without one skipped), without `target`.
QSet<QUuid> sourcesOfLines(const QList<QUuid> &lineIDs, const std::optional<QUuid> &target,
                           const QHash<QUuid, QUuid> &owners);
// Carries out the routing without saving; true when something changed. A new speaker it made for
// `toNew` that received no line is deleted again.
bool routeLines(const ReviewRouting &routing, Meeting meeting, ModelContext &context);
// Carries out the routing, saves and sweeps; the owners of `keptLineIDs` are never swept.
GhostSweep::Outcome applyRouting(const ReviewRouting &routing, const QList<QUuid> &keptLineIDs, Meeting meeting,
                                 ModelContext &context);
// Carries out one review decision about the voice `subjectID`, saves, signals and sweeps.
GhostSweep::Outcome applyDecision(const ReviewDecision &decision, const QUuid &subjectID, Meeting meeting,
                                  ModelContext &context);

// ---- Person card ------------------------------------------------------------------------------

// Role, company and department trimmed, the note as given; saves when a field changed.
bool updateProfile(Speaker speaker, const QString &role, const QString &company, const QString &department,
                   const QString &note, ModelContext &context);
void setColor(Speaker speaker, qint64 colorIndex, ModelContext &context);
void setRelation(Speaker speaker, const std::optional<Speaker::Relation> &relation, ModelContext &context);
// Removes the print at `index` (a snapshot first) and saves; false for an index outside the list.
bool removeVoiceprint(Speaker speaker, qsizetype index, ModelContext &context);
// Learns the person's prints again from every meeting with 30 s of speech; saves when built. None
// for the owner or a speaker that is gone.
std::optional<SpeakerStore::EnrollOutcome> rebuildVoiceprint(Speaker speaker, ModelContext &context);
// The minimum voiced speech of a print learned from chosen lines.
inline constexpr double chosenLinesMinSeconds = 30;
// Learns the meeting's print from the chosen lines of the speaker (true) or, with less than 30 s
// of voiced speech, drops the meeting's prints (false). None for the owner or what is gone.
std::optional<bool> learnVoiceprint(Speaker speaker, Meeting meeting, const QList<QUuid> &lineIDs, ModelContext &context,
                                    bool snapshot, bool save);
// Adds a print through the list of six and saves; false for the owner or an empty embedding.
bool addVoiceprint(Speaker speaker, const QList<float> &embedding, const std::optional<QUuid> &meetingID,
                   ModelContext &context);

// ---- Splitting a voice ------------------------------------------------------------------------

// The split sheet's result: lanes (existing people or new ones) and, per line, the lane of each word.
struct SplitPlan {
    struct Word {
        QUuid laneID;
        // The word's first character in the line's displayed text, in user-perceived characters.
        qsizetype charOffset = 0;
    };
    struct Member {
        QUuid utteranceID;
        QList<Word> words;   // in text order
    };

    QHash<QUuid, Speaker> laneSpeakers;
    QList<QUuid> newLaneIDs;
    QHash<QUuid, QString> newLaneNames;
    QList<Member> members;
    std::optional<QUuid> originalSpeakerID;   // the voice being split
};

struct SplitResult {
    QList<QUuid> cutLineIDs;   // every cut line followed by the lines its cut created
    GhostSweep::Outcome outcome;
};

// Cuts every line whose words go to several lanes at each change of lane, moves every line whose
// words all go to another lane, saves and sweeps `candidate`. New lanes' speakers that end without
// a line are not kept.
SplitResult applySplitPlan(const SplitPlan &plan, const std::optional<GhostSweep::Candidate> &candidate,
                           Meeting meeting, ModelContext &context);

// ---- Retroactive attachments -------------------------------------------------------------------

// Gives each proposal's unnamed voice's lines to its person and records how to take it back.
RetroAttachUndo applyRetroAttach(const QList<RetroAttachProposal> &proposals, ModelContext &context);
// Gives the lines still with the person back to fresh unnamed voices and restores the person's
// prints; meetings in `excluded` are left alone. Returns the number of items undone.
qsizetype undoRetroAttach(const RetroAttachUndo &undo, const QSet<QUuid> &excluded, ModelContext &context);

} // namespace SpeakerEditor

} // namespace sayloom

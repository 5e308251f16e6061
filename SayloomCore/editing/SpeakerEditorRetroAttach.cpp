// Applying retroactive attachments of unnamed voices to people, and taking them back.

#include "editing/SpeakerEditorSupport.h"

#include "appstate/StoreLookups.h"
#include "records/Meeting.h"
#include "records/Utterance.h"
#include "store/ModelContext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::SpeakerEditor {

namespace {

const QString retroAttachSave = u"привязка голосов к людям"_s;

// The meeting's live lines that the speaker owns, optionally only those listed, in the meeting's order.
QList<Utterance> linesOf(const QUuid &speakerID, const Meeting &meeting, const std::optional<QSet<QUuid>> &only = {})
{
    QList<Utterance> lines;
    for (const Utterance &line : SpeakerStore::liveUtterances(meeting)) {
        const std::optional<Speaker> speaker = line.speaker();
        if (speaker && speaker->id() == speakerID && (!only || only->contains(line.id())))
            lines.append(line);
    }
    return lines;
}

QList<QUuid> idsOf(const QList<Utterance> &lines)
{
    QList<QUuid> ids;
    for (const Utterance &line : lines)
        ids.append(line.id());
    return ids;
}

// Puts the prints an attachment pushed out back in front of the person's current ones.
void restoreDisplaced(Speaker &person, const QList<Voiceprint> &displaced, const QSet<QUuid> &touched,
                      ModelContext &context)
{
    QSet<QUuid> attended;
    for (const Meeting &meeting : liveModels(person.meetings()))
        attended.insert(meeting.id());
    QSet<QUuid> restorable;
    for (const Voiceprint &print : displaced) {
        if (print.meetingID && touched.contains(*print.meetingID) && attended.contains(*print.meetingID))
            restorable.insert(*print.meetingID);
    }
    QList<Voiceprint> kept;
    QSet<QUuid> keptMeetings;
    for (const Voiceprint &print : person.voiceprints()) {
        if (print.meetingID && restorable.contains(*print.meetingID))
            continue;
        kept.append(print);
        if (print.meetingID)
            keptMeetings.insert(*print.meetingID);
    }
    QList<Voiceprint> prints;
    for (const Voiceprint &print : displaced) {
        bool add = false;
        if (!print.meetingID)
            add = !kept.contains(print);
        else if (keptMeetings.contains(*print.meetingID))
            add = false;
        else if (attended.contains(*print.meetingID))
            add = true;
        else
            add = !StoreLookups::fetchMeeting(*print.meetingID, context);   // its meeting is gone
        if (add)
            prints.append(print);
    }
    prints += kept;
    if (prints.size() > SpeakerStore::maxPrintsPerPerson)
        prints = prints.mid(prints.size() - SpeakerStore::maxPrintsPerPerson);
    person.setVoiceprints(prints);
}

} // namespace

RetroAttachUndo applyRetroAttach(const QList<RetroAttachProposal> &proposals, ModelContext &context)
{
    const bool hadOtherChanges = context.hasChanges();
    RetroAttachUndo undo;
    QHash<QUuid, QList<Voiceprint>> before;
    QList<QUuid> people;   // the keys of `before`, in the order first met
    for (const RetroAttachProposal &proposal : proposals) {
        std::optional<Meeting> meeting = StoreLookups::fetchMeeting(proposal.meetingID, context);
        if (!meeting)
            continue;
        std::optional<Speaker> person = GhostSweep::fetchSpeaker(proposal.personID, context);
        if (!person || !person->isNamed() || person->isLocalUser())
            continue;
        const std::optional<Speaker> voice = GhostSweep::fetchSpeaker(proposal.anonymousID, context);
        if (!voice || voice->isNamed() || voice->isLocalUser())
            continue;
        const QList<QUuid> lineIDs = idsOf(linesOf(voice->id(), *meeting));
        if (lineIDs.isEmpty())
            continue;

        if (!before.contains(person->id())) {
            before.insert(person->id(), person->voiceprints());
            people.append(person->id());
        }
        const QList<Voiceprint> &earlier = before[person->id()];
        const bool hadPrint = std::any_of(earlier.cbegin(), earlier.cend(),
                                          [&](const Voiceprint &print) { return print.meetingID == meeting->id(); });
        if (!hadPrint)
            undo.freshPrintMeetings[person->id()].insert(meeting->id());

        const QString anonymousName = voice->name();   // the move may delete the voice
        SpeakerStore::moveUtterances(lineIDs, *person, *meeting, context, true);
        undo.items.append(RetroAttachUndo::Item{meeting->id(), person->id(), lineIDs, anonymousName});
    }
    if (undo.items.isEmpty())
        return undo;
    detail::save(context, hadOtherChanges, retroAttachSave);

    for (const QUuid &personID : people) {
        const std::optional<Speaker> person = GhostSweep::fetchSpeaker(personID, context);
        if (!person)
            continue;
        const QList<Voiceprint> current = person->voiceprints();
        QList<Voiceprint> lost;
        for (const Voiceprint &print : before.value(personID)) {
            if (!current.contains(print))
                lost.append(print);
        }
        if (!lost.isEmpty())
            undo.displaced.insert(personID, lost);
    }
    return undo;
}

qsizetype undoRetroAttach(const RetroAttachUndo &undo, const QSet<QUuid> &excluded, ModelContext &context)
{
    const bool hadOtherChanges = context.hasChanges();
    QHash<QUuid, QSet<QUuid>> touched;
    qsizetype undone = 0;
    for (const RetroAttachUndo::Item &item : undo.items) {
        if (excluded.contains(item.meetingID))
            continue;
        std::optional<Meeting> meeting = StoreLookups::fetchMeeting(item.meetingID, context);
        if (!meeting || !GhostSweep::fetchSpeaker(item.personID, context))
            continue;
        const QSet<QUuid> moved(item.utteranceIDs.cbegin(), item.utteranceIDs.cend());
        const QList<QUuid> lineIDs = idsOf(linesOf(item.personID, *meeting, moved));
        if (lineIDs.isEmpty())
            continue;
        Speaker voice = makeSpeaker(std::nullopt, context);
        if (!isMeaningfulSpeakerName(item.anonymousName))
            voice.setName(item.anonymousName);
        SpeakerStore::moveUtterances(lineIDs, voice, *meeting, context, true);
        ++undone;
        touched[item.personID].insert(item.meetingID);
    }
    if (undone == 0)
        return 0;

    for (auto entry = touched.cbegin(); entry != touched.cend(); ++entry) {
        const auto fresh = undo.freshPrintMeetings.constFind(entry.key());
        if (fresh == undo.freshPrintMeetings.cend())
            continue;
        std::optional<Speaker> person = GhostSweep::fetchSpeaker(entry.key(), context);
        if (!person)
            continue;
        for (const QUuid &meetingID : entry.value()) {
            if (fresh->contains(meetingID))
                person->removeVoiceprints(meetingID);
        }
    }
    for (auto entry = touched.cbegin(); entry != touched.cend(); ++entry) {
        const QList<Voiceprint> displaced = undo.displaced.value(entry.key());
        if (displaced.isEmpty())
            continue;
        if (std::optional<Speaker> person = GhostSweep::fetchSpeaker(entry.key(), context))
            restoreDisplaced(*person, displaced, entry.value(), context);
    }
    detail::save(context, hadOtherChanges, retroAttachSave);
    return undone;
}

} // namespace sayloom::SpeakerEditor

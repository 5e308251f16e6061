#include "participants/ParticipantAnswers.h"

#include "appstate/StoreLookups.h"
#include "appstate/StoreSaving.h"
#include "editing/SpeakerEditor.h"
#include "health/AuditDismissalStore.h"
#include "recognition/SpeakerStore.h"
#include "recognition/VoiceprintStore.h"
#include "records/Meeting.h"
#include "records/Speaker.h"
#include "records/Utterance.h"
#include "retroattach/PersonVoiceSignal.h"
#include "settings/AppSettings.h"
#include "store/ModelContext.h"
#include "upkeep/GhostSweep.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::ParticipantAnswers {

namespace {

bool inContext(const Record &record)
{
    return record.isLive() && !record.isDeleted();
}

bool isPerson(const Speaker &speaker)
{
    return speaker.isNamed() && !speaker.isLocalUser();
}

std::optional<QList<float>> meetingPrint(const Speaker &speaker, const QUuid &meetingID)
{
    for (const Voiceprint &print : speaker.voiceprints()) {
        if (print.meetingID == meetingID)
            return print.embedding;
    }
    return std::nullopt;
}

// The sweep after a saved move; its own failed save is already on the store-health alert.
void sweepQuietly(const QList<GhostSweep::Candidate> &candidates, Meeting &meeting, ModelContext &context)
{
    try {
        GhostSweep::sweep(candidates, {}, meeting, context, AppSettings::autoRemoveEmptySpeakers());
    } catch (const std::exception &) {
    }
}

// Moves the lines and saves; false (the move taken back when the context held nothing else) when
// the save failed.
bool moveAndSave(const QList<QUuid> &lines, Speaker &target, Meeting &meeting, ModelContext &context, bool hadOtherChanges)
{
    SpeakerStore::moveUtterances(lines, target, meeting, context, true);
    return StoreSaving::save(context, hadOtherChanges, u"ответ о собеседнике"_s);
}

} // namespace

QList<QUuid> voiceLineIDs(const QUuid &speakerID, const Meeting &meeting)
{
    QList<Utterance> lines;
    for (const Utterance &line : SpeakerStore::liveUtterances(meeting)) {
        const std::optional<Speaker> speaker = line.speaker();
        if (speaker && speaker->id() == speakerID)
            lines.append(line);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    QList<QUuid> ids;
    for (const Utterance &line : lines)
        ids.append(line.id());
    return ids;
}

std::optional<Undo> moveVoice(Speaker voice, const std::optional<QList<QUuid>> &lines, Speaker person, Meeting meeting,
                              ModelContext &context, const QString &summary)
{
    if (!inContext(voice) || !inContext(person) || !inContext(meeting) || voice.id() == person.id()
        || person.isLocalUser() || voice.isLocalUser())
        return std::nullopt;
    const QList<QUuid> chosen = lines ? *lines : voiceLineIDs(voice.id(), meeting);
    if (chosen.isEmpty())
        return std::nullopt;

    Undo record;
    record.step = Undo::Moved{chosen, voice.id(), voice.name(), voice.isNamed(), person.id()};
    record.voiceID = voice.id();
    record.message = summary;
    if (!voice.isNamed() && voice.voiceHintPersonID()) {
        record.hintPersonID = voice.voiceHintPersonID();
        record.hintDistance = voice.voiceHintDistance();
    }
    const bool signal = isPerson(person) && SpeakerEditor::takesLinesFromUnnamedVoice(chosen, meeting);
    if (!moveAndSave(chosen, person, meeting, context, context.hasChanges()))
        return std::nullopt;
    if (signal)
        PersonVoiceSignal::post(person.id(), {meeting.id()});
    return record;
}

std::optional<Undo> nameVoice(Speaker voice, const QString &typedName, const std::optional<QList<QUuid>> &lines,
                              Meeting meeting, ModelContext &context)
{
    if (!inContext(voice) || !inContext(meeting) || voice.isLocalUser())
        return std::nullopt;
    const QString name = typedName.simplified();
    if (!Speaker::isPersonName(name))
        return std::nullopt;

    if (const std::optional<Speaker> person = SpeakerEditor::existingSpeaker(name, voice.id(), context)) {
        const QString summary = voice.displayName() + u" → "_s + person->name();
        return moveVoice(voice, lines, *person, meeting, context, summary);
    }

    if (voice.isNamed()) {
        const QList<QUuid> chosen = lines ? *lines : voiceLineIDs(voice.id(), meeting);
        if (chosen.isEmpty())
            return std::nullopt;
        const QUuid fromID = voice.id();
        const QString fromName = voice.name();
        const QList<GhostSweep::Candidate> candidates = GhostSweep::candidates(chosen, meeting);
        const bool takesFromUnnamed = SpeakerEditor::takesLinesFromUnnamedVoice(chosen, meeting);
        const bool hadOtherChanges = context.hasChanges();
        std::optional<Speaker> target = SpeakerEditor::existingSpeaker(name, std::nullopt, context);
        if (!target)
            target = SpeakerEditor::makeSpeaker(name, context);
        if (!moveAndSave(chosen, *target, meeting, context, hadOtherChanges))
            return std::nullopt;
        if (takesFromUnnamed && isPerson(*target))
            PersonVoiceSignal::post(target->id(), {meeting.id()});
        sweepQuietly(candidates, meeting, context);

        Undo record;
        record.step = Undo::Moved{chosen, fromID, fromName, true, target->id()};
        record.voiceID = fromID;
        record.message = fromName + u" → "_s + target->name();
        return record;
    }

    Undo::Named named;
    named.speaker = voice.id();
    named.placeholder = voice.name();
    named.givenName = name;
    std::optional<SpeakerStore::VoicedEmbedding> voiced;
    if (lines) {
        named.printBefore = meetingPrint(voice, meeting.id());
        if (SpeakerEditor::snapshotBeforeEdit)
            SpeakerEditor::snapshotBeforeEdit(true);
        const QSet<QUuid> ids(lines->cbegin(), lines->cend());
        QList<Utterance> chosen;
        for (const Utterance &line : SpeakerStore::liveUtterances(meeting)) {
            if (SpeakerStore::utteranceMatches(line, ids, voice.id(), meeting.id()))
                chosen.append(line);
        }
        voiced = SpeakerStore::weightedEmbedding(chosen);
    }

    // The print changes only once the name is given, so that a refused naming leaves nothing
    // behind in the context for a later save.
    try {
        if (SpeakerEditor::rename(voice, name, context).kind != SpeakerEditor::RenameResult::Kind::renamed)
            return std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;   // already on the store-health alert and taken back
    }
    if (lines) {
        const bool hadOtherChanges = context.hasChanges();
        if (voiced && voiced->seconds >= namingMinSeconds) {
            const QList<Voiceprint> prints =
                VoiceprintStore::adding({voiced->embedding, meeting.id()}, voice.voiceprints(), Speaker::maxVoiceprints);
            if (!prints.isEmpty())
                voice.setVoiceprints(prints);
        } else {
            voice.removeVoiceprints(meeting.id());
        }
        named.printLearned = meetingPrint(voice, meeting.id());
        if (!StoreSaving::save(context, hadOtherChanges, u"голос собеседника"_s))
            return std::nullopt;
    }

    Undo record;
    record.step = named;
    record.voiceID = voice.id();
    record.message = u"Голос назван: "_s + name;
    return record;
}

Undo rejectHint(const QUuid &voiceID, const QString &key, const QString &summary)
{
    AuditDismissalStore{AppSettings::store()}.dismiss(key);
    Undo record;
    record.step = Undo::Rejected{key};
    record.voiceID = voiceID;
    record.message = summary;
    return record;
}

namespace {

bool undoNaming(const Undo::Named &named, Meeting &meeting, ModelContext &context)
{
    std::optional<Speaker> voice = StoreLookups::fetchSpeaker(named.speaker, context);
    if (!voice)
        return false;
    // The placeholder comes back only while the voice still bears the name it was given.
    if (voice->name() == named.placeholder && !voice->isNamed())
        return true;
    if (voice->name() != named.givenName)
        return false;
    try {
        if (!SpeakerEditor::revertToLabel(*voice, named.placeholder, context))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    if (!named.printBefore || named.printBefore->isEmpty() || !inContext(meeting) || !inContext(*voice)
        || voice->isLocalUser())
        return true;
    // The former print replaces only the one the naming learned, not one learned since.
    if (meetingPrint(*voice, meeting.id()) != named.printLearned)
        return true;
    const bool hadOtherChanges = context.hasChanges();
    const QList<Voiceprint> prints =
        VoiceprintStore::adding({*named.printBefore, meeting.id()}, voice->voiceprints(), Speaker::maxVoiceprints);
    if (!prints.isEmpty())
        voice->setVoiceprints(prints);
    return StoreSaving::save(context, hadOtherChanges, u"голос собеседника"_s);
}

bool undoMove(const Undo &record, const Undo::Moved &moved, Meeting &meeting, ModelContext &context)
{
    if (!inContext(meeting))
        return false;
    const QSet<QUuid> lines(moved.lines.cbegin(), moved.lines.cend());
    QList<QUuid> back;
    for (const Utterance &line : SpeakerStore::liveUtterances(meeting)) {
        const std::optional<Speaker> speaker = line.speaker();
        if (lines.contains(line.id()) && speaker && speaker->id() == moved.to)
            back.append(line.id());
    }
    if (back.isEmpty())
        return false;

    std::optional<Speaker> from = StoreLookups::fetchSpeaker(moved.from, context);
    if (from && !from->isLocalUser()) {
        const bool signal = isPerson(*from) && SpeakerEditor::takesLinesFromUnnamedVoice(back, meeting);
        if (!moveAndSave(back, *from, meeting, context, context.hasChanges()))
            return false;
        if (signal)
            PersonVoiceSignal::post(from->id(), {meeting.id()});
        return true;
    }

    const std::optional<QString> name = moved.fromWasNamed ? std::optional<QString>(moved.fromName) : std::nullopt;
    const QList<GhostSweep::Candidate> candidates = GhostSweep::candidates(back, meeting);
    const bool takesFromUnnamed = SpeakerEditor::takesLinesFromUnnamedVoice(back, meeting);
    const bool hadOtherChanges = context.hasChanges();
    Speaker person = SpeakerEditor::findOrCreateSpeaker(name, context);
    if (!moveAndSave(back, person, meeting, context, hadOtherChanges))
        return false;
    if (takesFromUnnamed && isPerson(person))
        PersonVoiceSignal::post(person.id(), {meeting.id()});
    sweepQuietly(candidates, meeting, context);
    if (!moved.fromWasNamed && inContext(person)) {
        person.setVoiceHintPersonID(record.hintPersonID);
        person.setVoiceHintDistance(record.hintDistance);
        try {
            SpeakerEditor::revertToLabel(person, moved.fromName, context);
        } catch (const std::exception &) {
        }
    }
    return true;
}

} // namespace

bool undo(const Undo &record, Meeting meeting, ModelContext &context)
{
    if (const auto *rejected = std::get_if<Undo::Rejected>(&record.step)) {
        AuditDismissalStore{AppSettings::store()}.restore(rejected->key);
        return true;
    }
    if (const auto *named = std::get_if<Undo::Named>(&record.step))
        return undoNaming(*named, meeting, context);
    return undoMove(record, std::get<Undo::Moved>(record.step), meeting, context);
}

} // namespace sayloom::ParticipantAnswers

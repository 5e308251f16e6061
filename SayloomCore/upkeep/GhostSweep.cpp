#include "upkeep/GhostSweep.h"

#include "appstate/StoreSaving.h"
#include "recognition/SpeakerStore.h"
#include "records/Meeting.h"
#include "records/Speaker.h"
#include "records/Utterance.h"
#include "storage/PersistenceController.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;

namespace sayloom::GhostSweep {

std::function<void(bool)> beforeRemoval = &takeSnapshot;

void takeSnapshot(bool forced)
{
    PersistenceController &controller = PersistenceController::shared();
    if (forced)
        controller.snapshotNow();
    else
        controller.takeSnapshot(u"уборка пустых участников"_s);
}

std::optional<Candidate> Candidate::of(const std::optional<Speaker> &speaker)
{
    if (!speaker)
        return std::nullopt;
    return Candidate{speaker->id(), speaker->displayName(), speaker->isNamed(), speaker->isLocalUser()};
}

QList<Candidate> candidates(const QList<QUuid> &lineIDs, const Meeting &meeting)
{
    const QSet<QUuid> chosen(lineIDs.cbegin(), lineIDs.cend());
    QList<Candidate> found;
    QSet<QUuid> seen;
    for (const Utterance &line : SpeakerStore::liveUtterances(meeting)) {
        if (!chosen.contains(line.id()))
            continue;
        const std::optional<Speaker> speaker = line.speaker();
        if (!speaker || seen.contains(speaker->id()))
            continue;
        seen.insert(speaker->id());
        found.append(*Candidate::of(speaker));
    }
    return found;
}

Outcome sweep(const QList<Candidate> &candidates, const QSet<QUuid> &exempt, Meeting &meeting, ModelContext &context,
              bool autoRemove)
{
    QSet<QUuid> participants;
    for (const Speaker &speaker : liveModels(meeting.participantSpeakers())) {
        if (!speaker.isDeleted())
            participants.insert(speaker.id());
    }
    QList<Candidate> kept;
    for (const Candidate &candidate : candidates) {
        if (!candidate.isNamed && !candidate.isLocalUser && participants.contains(candidate.id)
            && !exempt.contains(candidate.id))
            kept.append(candidate);
    }
    if (kept.isEmpty())
        return Outcome::none();

    // Any live line counts, interjections inside another voice's paragraph included: a voice that
    // still speaks is never a ghost.
    QSet<QUuid> speaking;
    for (const Utterance &line : SpeakerStore::liveUtterances(meeting)) {
        if (const std::optional<Speaker> speaker = line.speaker())
            speaking.insert(speaker->id());
    }
    QList<Speaker> ghosts;
    for (const Candidate &candidate : kept) {
        if (speaking.contains(candidate.id))
            continue;
        const std::optional<Speaker> speaker = fetchSpeaker(candidate.id, context);
        if (speaker && !speaker->isNamed() && !speaker->isLocalUser())
            ghosts.append(*speaker);
    }
    if (ghosts.isEmpty())
        return Outcome::none();
    if (!autoRemove)
        return Outcome::nudge(ghosts.first().id(), ghosts.first().displayName());
    QStringList names;
    for (const Speaker &ghost : ghosts)
        names.append(ghost.displayName());
    remove(ghosts, meeting, context, false);
    return Outcome::removed(names);
}

void remove(const QList<Speaker> &speakers, Meeting &meeting, ModelContext &context, bool forced)
{
    QList<Speaker> kept;
    for (const Speaker &speaker : speakers) {
        if (!speaker.isNamed() && !speaker.isLocalUser())
            kept.append(speaker);
    }
    if (kept.isEmpty())
        return;
    const bool hadOtherChanges = context.hasChanges();
    if (beforeRemoval)
        beforeRemoval(forced);
    for (Speaker speaker : kept)
        SpeakerStore::deleteParticipant(speaker, meeting, context, false);
    StoreSaving::saveOrThrow(context, hadOtherChanges, u"уборка пустых участников"_s);
}

} // namespace sayloom::GhostSweep

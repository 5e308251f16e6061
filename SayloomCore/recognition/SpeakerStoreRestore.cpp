#include "recognition/SpeakerStoreRestore.h"

#include "records/Meeting.h"
#include "records/Utterance.h"
#include "store/ModelContext.h"

#include <algorithm>

namespace sayloom::SpeakerStore {

namespace {

QString folded(const QString &name)
{
    return name.trimmed().toLower();
}

FetchDescriptor<Utterance> linesOf(const Speaker &speaker)
{
    FetchDescriptor<Utterance> descriptor;
    descriptor.predicate = Predicate::equal(QStringLiteral("speaker.id"), speaker.id());
    return descriptor;
}

} // namespace

QList<Candidate> restoreCandidates(const QString &name, ModelContext &context)
{
    QList<Speaker> speakers;
    try {
        speakers = context.fetch(FetchDescriptor<Speaker>{});
    } catch (const std::exception &) {
        return {};
    }
    const QString wanted = folded(name);
    QList<Candidate> candidates;
    for (const Speaker &speaker : speakers) {
        if (speaker.isLocalUser() || folded(speaker.name()) != wanted)
            continue;
        qint64 count = 0;
        try {
            count = context.fetchCount(linesOf(speaker));
        } catch (const std::exception &) {
            count = 0;
        }
        candidates.append({speaker, count});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first.createdAt() < b.first.createdAt();
    });
    return candidates;
}

RestorePlan restorePlan(const QList<Candidate> &candidates)
{
    RestorePlan plan;
    if (candidates.isEmpty())
        return plan;
    plan.name = candidates.first().first.name();
    for (const Candidate &candidate : candidates)
        plan.turns += candidate.second;
    plan.duplicatesFolded = candidates.size() - 1;
    plan.needsFlag = !candidates.first().first.isNamed();
    return plan;
}

RestorePlan restore(const QList<Candidate> &candidates, ModelContext &context)
{
    QList<Candidate> live;
    for (const Candidate &candidate : candidates) {
        if (candidate.first.isLive() && !candidate.first.isDeleted())
            live.append(candidate);
    }
    if (live.isEmpty())
        return RestorePlan{};
    const RestorePlan plan = restorePlan(live);
    Speaker survivor = live.first().first;
    for (qsizetype i = 1; i < live.size(); ++i)
        merge(live[i].first, survivor, context);
    if (Speaker::isPersonName(survivor.name()))
        survivor.setIsNamed(true);
    return plan;
}

void merge(const Speaker &source, const Speaker &target, ModelContext &context)
{
    if (source == target)
        return;
    Speaker into = target;
    for (Utterance &line : context.fetch(linesOf(source)))
        line.setSpeaker(into);
    for (Meeting meeting : source.meetings()) {
        QList<Speaker> participants = meeting.participantSpeakers();
        const bool hasTarget = participants.contains(target);
        QList<Speaker> updated;
        for (const Speaker &participant : participants) {
            if (participant == source) {
                if (!hasTarget)
                    updated.append(target);
            } else {
                updated.append(participant);
            }
        }
        meeting.setParticipantSpeakers(updated);
    }
    if (source.isNamed())
        into.setIsNamed(true);
    if (source.isLocalUser())
        into.setIsLocalUser(true);
    context.remove(source);
}

} // namespace sayloom::SpeakerStore

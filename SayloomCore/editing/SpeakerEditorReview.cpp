// Review decisions and line routings: many lines of a meeting sent to several speakers at once.

#include "editing/SpeakerEditorSupport.h"

#include "foundation/UuidText.h"
#include "records/Meeting.h"
#include "records/Utterance.h"
#include "retroattach/PersonVoiceSignal.h"
#include "store/ModelContext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::SpeakerEditor {

RoutingPlan planRouting(const QHash<QUuid, QList<QUuid>> &toExisting, const QList<QUuid> &toNew,
                        const QList<QUuid> &toDelete, const Meeting &meeting)
{
    QSet<QUuid> routed(toNew.cbegin(), toNew.cend());
    routed.unite(QSet<QUuid>(toDelete.cbegin(), toDelete.cend()));
    for (const QList<QUuid> &lines : toExisting)
        routed.unite(QSet<QUuid>(lines.cbegin(), lines.cend()));

    RoutingPlan plan;
    for (const Utterance &line : SpeakerStore::liveUtterances(meeting)) {
        if (!routed.contains(line.id()))
            continue;
        if (const std::optional<Speaker> speaker = line.speaker())
            plan.owners.insert(line.id(), speaker->id());
    }

    QHash<QUuid, int> groupsPerSource;
    const auto countGroup = [&](const QList<QUuid> &lines, const std::optional<QUuid> &target) {
        if (lines.isEmpty())
            return;
        for (const QUuid &source : sourcesOfLines(lines, target, plan.owners)) {
            plan.allSources.insert(source);
            ++groupsPerSource[source];
        }
    };
    for (auto entry = toExisting.cbegin(); entry != toExisting.cend(); ++entry)
        countGroup(entry.value(), entry.key());
    countGroup(toNew, std::nullopt);
    for (auto entry = groupsPerSource.cbegin(); entry != groupsPerSource.cend(); ++entry) {
        if (entry.value() >= 2)
            plan.sharedSources.insert(entry.key());
    }
    return plan;
}

QSet<QUuid> sourcesOfLines(const QList<QUuid> &lineIDs, const std::optional<QUuid> &target,
                           const QHash<QUuid, QUuid> &owners)
{
    QSet<QUuid> sources;
    for (const QUuid &lineID : lineIDs) {
        const auto owner = owners.constFind(lineID);
        if (owner != owners.cend() && (!target || *owner != *target))
            sources.insert(*owner);
    }
    return sources;
}

bool routeLines(const ReviewRouting &routing, Meeting meeting, ModelContext &context)
{
    const RoutingPlan plan = planRouting(routing.toExisting, routing.toNew, routing.toDelete, meeting);
    bool changed = false;

    QList<QUuid> targets = routing.toExisting.keys();
    std::sort(targets.begin(), targets.end(), [](const QUuid &a, const QUuid &b) { return uuidText(a) < uuidText(b); });
    for (const QUuid &targetID : targets) {
        const QList<QUuid> lines = routing.toExisting.value(targetID);
        if (lines.isEmpty())
            continue;
        std::optional<Speaker> target = GhostSweep::fetchSpeaker(targetID, context);
        if (!target)
            continue;
        // A voice spread over several destinations, or a target that also gives lines away, is
        // not a whole voice: its print must not follow to one of them.
        const bool learn =
            !plan.allSources.contains(targetID) && !sourcesOfLines(lines, targetID, plan.owners).intersects(plan.sharedSources);
        SpeakerStore::moveUtterances(lines, *target, meeting, context, learn);
        changed = true;
    }

    if (!routing.toNew.isEmpty()) {
        const QString name = routing.newName.value_or(QString()).trimmed();
        std::optional<Speaker> target;
        if (isMeaningfulSpeakerName(name))
            target = existingSpeaker(name, std::nullopt, context);
        const bool created = !target;
        if (created)
            target = makeSpeaker(name, context);
        const bool learn = !sourcesOfLines(routing.toNew, std::nullopt, plan.owners).intersects(plan.sharedSources);
        SpeakerStore::moveUtterances(routing.toNew, *target, meeting, context, learn);
        if (created)
            detail::dropUnused({*target}, context);
        changed = true;
    }

    if (!routing.toDelete.isEmpty()) {
        SpeakerStore::deleteUtterances(routing.toDelete, meeting, context, false);
        changed = true;
    }
    return changed;
}

GhostSweep::Outcome applyRouting(const ReviewRouting &routing, const QList<QUuid> &keptLineIDs, Meeting meeting,
                                 ModelContext &context)
{
    const bool hadOtherChanges = context.hasChanges();
    const QList<GhostSweep::Candidate> candidates = GhostSweep::candidates(routing.routedLineIDs(), meeting);
    QSet<QUuid> exempt;
    for (const GhostSweep::Candidate &owner : GhostSweep::candidates(keptLineIDs, meeting))
        exempt.insert(owner.id);
    routeLines(routing, meeting, context);
    detail::save(context, hadOtherChanges, u"распределение реплик"_s);
    return GhostSweep::sweep(candidates, exempt, meeting, context, detail::autoRemove());
}

namespace {

const QString reviewSave = u"решение проверки"_s;

// Settles the voice under review; none when nothing changed at all.
std::optional<GhostSweep::Outcome> resolveUnnamed(const ReviewDecision::ResolveUnnamed &decision, const QUuid &subjectID,
                                                  Meeting &meeting, ModelContext &context, bool hadOtherChanges,
                                                  const QList<GhostSweep::Candidate> &candidates)
{
    std::optional<QString> name;
    if (decision.name)
        name = decision.name->trimmed();
    const bool meaningful = name && isMeaningfulSpeakerName(*name);
    if (decision.mergeInto || (meaningful && existingSpeaker(*name, subjectID, context)))
        detail::snapshot(true);

    const bool changed = routeLines(decision.routing, meeting, context);
    std::optional<QUuid> signalID;
    bool settled = false;
    if (std::optional<Speaker> voice = GhostSweep::fetchSpeaker(subjectID, context)) {
        std::optional<Speaker> into;
        if (decision.mergeInto)
            into = GhostSweep::fetchSpeaker(*decision.mergeInto, context);
        if (into && into->id() != voice->id()) {
            SpeakerStore::merge(*voice, *into, context);
            if (into->isNamed() && !into->isLocalUser())
                signalID = into->id();
            settled = true;
        } else if (meaningful) {
            if (std::optional<Speaker> person = existingSpeaker(*name, voice->id(), context)) {
                SpeakerStore::merge(*voice, *person, context);
                signalID = person->id();
            } else {
                voice->setName(*name);
                voice->setIsNamed(true);
                signalID = voice->id();
            }
            settled = true;
        }
    }
    if (!settled && !changed)
        return std::nullopt;
    detail::save(context, hadOtherChanges, reviewSave);
    if (signalID)
        PersonVoiceSignal::post(*signalID, {meeting.id()});
    return GhostSweep::sweep(candidates, {}, meeting, context, detail::autoRemove());
}

} // namespace

GhostSweep::Outcome applyDecision(const ReviewDecision &decision, const QUuid &subjectID, Meeting meeting,
                                  ModelContext &context)
{
    const bool hadOtherChanges = context.hasChanges();
    const QList<GhostSweep::Candidate> candidates = GhostSweep::candidates(decision.affectedLineIDs(), meeting);
    const auto saveAndSweep = [&] {
        detail::save(context, hadOtherChanges, reviewSave);
        return GhostSweep::sweep(candidates, {}, meeting, context, detail::autoRemove());
    };

    if (const auto *route = std::get_if<ReviewDecision::Route>(&decision.value)) {
        if (!routeLines(route->routing, meeting, context))
            return GhostSweep::Outcome::none();
        return saveAndSweep();
    }
    if (const auto *reassign = std::get_if<ReviewDecision::Reassign>(&decision.value)) {
        std::optional<Speaker> target;
        if (!reassign->lineIDs.isEmpty())
            target = GhostSweep::fetchSpeaker(reassign->toExisting, context);
        if (!target)
            return GhostSweep::Outcome::none();
        SpeakerStore::moveUtterances(reassign->lineIDs, *target, meeting, context, true);
        return saveAndSweep();
    }
    if (const auto *reassign = std::get_if<ReviewDecision::ReassignToNew>(&decision.value)) {
        if (reassign->lineIDs.isEmpty())
            return GhostSweep::Outcome::none();
        Speaker voice = makeSpeaker(std::nullopt, context);
        SpeakerStore::moveUtterances(reassign->lineIDs, voice, meeting, context, true);
        detail::dropUnused({voice}, context);
        return saveAndSweep();
    }
    if (const auto *resolve = std::get_if<ReviewDecision::ResolveUnnamed>(&decision.value))
        return resolveUnnamed(*resolve, subjectID, meeting, context, hadOtherChanges, candidates)
            .value_or(GhostSweep::Outcome::none());
    return GhostSweep::Outcome::none();
}

} // namespace sayloom::SpeakerEditor

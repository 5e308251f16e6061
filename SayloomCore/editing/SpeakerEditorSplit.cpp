// Splitting one voice into several people word by word, by the split sheet's plan.

#include "editing/SpeakerEditorSupport.h"

#include "records/Meeting.h"
#include "records/Utterance.h"
#include "store/ModelContext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::SpeakerEditor {

namespace {

struct Run {
    Speaker speaker;
    qsizetype charOffset = 0;
};

struct MoveGroup {
    Speaker speaker;
    QList<QUuid> lineIDs;
};

QList<Run> runsOf(const SplitPlan::Member &member, const QHash<QUuid, Speaker> &lanes)
{
    QList<Run> runs;
    for (const SplitPlan::Word &word : member.words) {
        const auto lane = lanes.constFind(word.laneID);
        if (lane == lanes.cend())
            continue;
        if (runs.isEmpty() || runs.last().speaker.id() != lane->id())
            runs.append(Run{*lane, word.charOffset});
    }
    return runs;
}

} // namespace

SplitResult applySplitPlan(const SplitPlan &plan, const std::optional<GhostSweep::Candidate> &candidate,
                           Meeting meeting, ModelContext &context)
{
    const bool hadOtherChanges = context.hasChanges();

    QHash<QUuid, Speaker> lanes = plan.laneSpeakers;
    QList<Speaker> created;
    for (const QUuid &laneID : plan.newLaneIDs) {
        if (lanes.contains(laneID))
            continue;
        const QString name = plan.newLaneNames.value(laneID).trimmed();
        std::optional<Speaker> speaker;
        if (isMeaningfulSpeakerName(name))
            speaker = existingSpeaker(name, std::nullopt, context);
        if (!speaker) {
            speaker = makeSpeaker(name, context);
            created.append(*speaker);
        }
        lanes.insert(laneID, *speaker);
    }

    QList<QUuid> cutLineIDs;
    QList<MoveGroup> groups;
    for (const SplitPlan::Member &member : plan.members) {
        const QList<Run> runs = runsOf(member, lanes);
        if (runs.isEmpty())
            continue;
        if (runs.size() == 1) {
            const Speaker &speaker = runs.first().speaker;
            if (plan.originalSpeakerID && speaker.id() == *plan.originalSpeakerID)
                continue;
            auto group = std::find_if(groups.begin(), groups.end(),
                                      [&](const MoveGroup &g) { return g.speaker.id() == speaker.id(); });
            if (group == groups.end())
                groups.append(MoveGroup{speaker, {member.utteranceID}});
            else
                group->lineIDs.append(member.utteranceID);
            continue;
        }
        // The first piece always starts at the line's beginning: text ahead of the first assigned
        // word stays with it.
        QList<qsizetype> cuts;
        QList<Speaker> speakers;
        for (qsizetype i = 0; i < runs.size(); ++i) {
            if (i > 0)
                cuts.append(runs[i].charOffset);
            speakers.append(runs[i].speaker);
        }
        const QList<Utterance> pieces = SpeakerStore::splitUtterance(member.utteranceID, cuts, speakers, meeting, context);
        cutLineIDs.append(member.utteranceID);
        for (const Utterance &piece : pieces)
            cutLineIDs.append(piece.id());
    }

    const bool learnEagerly = groups.size() == 1 && cutLineIDs.isEmpty();
    for (MoveGroup &group : groups) {
        // An earlier group may have emptied this lane's voice, which the move then deleted: lines
        // given to it would refer to a deleted speaker, so they stay where they are.
        if (group.speaker.isDeleted())
            continue;
        SpeakerStore::moveUtterances(group.lineIDs, group.speaker, meeting, context, learnEagerly);
    }

    // A new lane that no line reached would stay an invisible person that name lookups still find.
    detail::dropUnused(created, context);
    detail::save(context, hadOtherChanges, u"разделение голоса"_s);

    QList<GhostSweep::Candidate> candidates;
    if (candidate)
        candidates.append(*candidate);
    return {cutLineIDs, GhostSweep::sweep(candidates, {}, meeting, context, detail::autoRemove())};
}

} // namespace sayloom::SpeakerEditor

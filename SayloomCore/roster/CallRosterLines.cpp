// Who the roster shows speaking during single transcript lines, and the line moves that follow.

#include "roster/CallRosterHints.h"

#include "foundation/FiniteOrder.h"
#include "recognition/VoiceEmbedding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sayloom::CallRosterHints {
namespace {

// The nearest print's distance; +infinity without prints.
float nearestDistance(const QList<float> &embedding, const QList<QList<float>> &prints)
{
    float nearest = std::numeric_limits<float>::infinity();
    for (const QList<float> &print : prints)
        nearest = std::min(nearest, VoiceEmbedding::distance(embedding, print));
    return nearest;
}

} // namespace

TalkersByLine talkerByLine(const CallRoster &roster, const std::optional<QString> &ownerName,
                           const QList<TalkLine> &lines, double minSeconds, double minShare)
{
    const QList<SoloPiece> pieces = soloSpans(roster, ownerName, false);
    QList<TalkLine> kept;
    for (const TalkLine &line : lines) {
        if (line.end - line.start >= minSeconds)
            kept.append(line);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const TalkLine &a, const TalkLine &b) { return finiteFirstLess(a.start, b.start); });

    TalkersByLine talkers;
    qsizetype first = 0;
    for (const TalkLine &line : std::as_const(kept)) {
        while (first < pieces.size() && !(pieces[first].end > line.start))
            ++first;
        QHash<QString, double> seconds;
        for (qsizetype i = first; i < pieces.size() && pieces[i].start < line.end; ++i) {
            const double overlap = std::min(line.end, pieces[i].end) - std::max(line.start, pieces[i].start);
            if (overlap > 0)
                seconds[pieces[i].key] += overlap;
        }
        if (seconds.isEmpty())
            continue;
        auto best = seconds.cbegin();
        for (auto it = seconds.cbegin(); it != seconds.cend(); ++it) {
            if (it.value() > best.value() || (it.value() == best.value() && it.key() < best.key()))
                best = it;
        }
        const std::optional<CallRoster::Participant> participant = roster.participantForKey(best.key());
        if (!participant || !participant->name)
            continue;
        const double share = best.value() / (line.end - line.start);
        if (share >= minShare)
            talkers.insert(line.id, Talker{*participant->name, share});
    }
    return talkers;
}

TalkersByLine linesTalkedBy(const TalkersByLine &talkers, const QString &name)
{
    TalkersByLine result;
    for (auto it = talkers.cbegin(); it != talkers.cend(); ++it) {
        if (it->name == name || namesMatch(it->name, name))
            result.insert(it.key(), it.value());
    }
    return result;
}

QSet<QUuid> confidentLineIDs(const Hint &hint, const CallRoster &roster, const std::optional<QString> &ownerName,
                             const QList<VoiceLine> &lines)
{
    QList<TalkLine> own;
    for (const VoiceLine &line : lines) {
        if (line.speaker == hint.speakerID)
            own.append(TalkLine{line.id, line.start, line.end});
    }
    const TalkersByLine talkers = talkerByLine(roster, ownerName, own, lineMinSeconds, lineMinShare);
    QSet<QUuid> ids;
    for (auto it = talkers.cbegin(); it != talkers.cend(); ++it) {
        if (it->name == hint.suggestedName || namesMatch(it->name, hint.suggestedName))
            ids.insert(it.key());
    }
    return ids;
}

QList<Relabel> relabels(const CallRoster &roster, const std::optional<QString> &ownerName,
                        const QList<RelabelLine> &lines, const QList<NamedEntry> &voices,
                        const QList<NamedEntry> &people, const VoiceprintProvider &voiceprints,
                        const QSet<QUuid> &excluded)
{
    QList<RelabelLine> kept;
    for (const RelabelLine &line : lines) {
        if (!excluded.contains(line.speaker))
            kept.append(line);
    }
    QList<TalkLine> talkLines;
    QSet<QUuid> present;
    for (const RelabelLine &line : std::as_const(kept)) {
        talkLines.append(TalkLine{line.id, line.start, line.end});
        present.insert(line.speaker);
    }
    const TalkersByLine talkers = talkerByLine(roster, ownerName, talkLines, lineMinSeconds, lineMinShare);

    QStringList voiceNames;
    for (const NamedEntry &voice : voices)
        voiceNames.append(voice.name);
    QStringList peopleNames;
    for (const NamedEntry &person : people)
        peopleNames.append(person.name);
    // Each call-app name is matched against the lists once.
    QHash<QString, std::optional<QUuid>> resolved;
    const auto resolve = [&](const QString &name) -> std::optional<QUuid> {
        const auto known = resolved.constFind(name);
        if (known != resolved.cend())
            return *known;
        std::optional<QUuid> id;
        if (const std::optional<qsizetype> index = matchingIndex(name, voiceNames))
            id = voices[*index].id;
        else if (const std::optional<qsizetype> person = matchingIndex(name, peopleNames))
            id = people[*person].id;
        resolved.insert(name, id);
        return id;
    };

    // Whole-voice matches: a voice whose resolved seconds point to one present voice for the
    // dominant share is that voice as a whole.
    QHash<QUuid, QHash<QUuid, double>> pairSeconds;
    for (const RelabelLine &line : std::as_const(kept)) {
        const auto talker = talkers.constFind(line.id);
        if (talker == talkers.cend())
            continue;
        if (const std::optional<QUuid> target = resolve(talker->name))
            pairSeconds[line.speaker][*target] += line.end - line.start;
    }
    QSet<std::pair<QUuid, QUuid>> wholeVoice;
    for (auto from = pairSeconds.cbegin(); from != pairSeconds.cend(); ++from) {
        double total = 0;
        for (const double seconds : from.value())
            total += seconds;
        for (auto to = from->cbegin(); to != from->cend(); ++to) {
            if (to.key() != from.key() && present.contains(to.key()) && to.value() >= relabelDominantShare * total)
                wholeVoice.insert({from.key(), to.key()});
        }
    }

    std::stable_sort(kept.begin(), kept.end(),
                     [](const RelabelLine &a, const RelabelLine &b) { return finiteFirstLess(a.start, b.start); });
    QList<Relabel> proposals;
    for (const RelabelLine &line : std::as_const(kept)) {
        const auto talker = talkers.constFind(line.id);
        if (talker == talkers.cend())
            continue;
        const std::optional<QUuid> target = resolve(talker->name);
        if (!target || *target == line.speaker || wholeVoice.contains({line.speaker, *target}))
            continue;
        Relabel proposal{line.id, line.speaker, *target, talker->name, talker->share, std::nullopt};
        if (line.embedding) {
            const QList<QList<float>> targetPrints = voiceprints ? voiceprints(*target) : QList<QList<float>>{};
            const QList<QList<float>> ownPrints = voiceprints ? voiceprints(line.speaker) : QList<QList<float>>{};
            const float toOwn = nearestDistance(*line.embedding, ownPrints);
            if (!targetPrints.isEmpty()) {
                const float toTarget = nearestDistance(*line.embedding, targetPrints);
                // A distance that is not a number is no closeness.
                if (!(toTarget <= relabelMaxDistance) || (!ownPrints.isEmpty() && toOwn < toTarget))
                    continue;
                proposal.distance = toTarget;
            } else if (!ownPrints.isEmpty() && toOwn <= relabelOwnVoiceDistance) {
                continue;
            }
        }
        proposals.append(proposal);
    }
    return proposals;
}

QHash<QUuid, LineTarget> lineTargets(const TalkersByLine &talkers, const std::optional<QString> &spreadName,
                                     const QStringList &participants, const QStringList &people)
{
    QHash<QString, LineTarget> memo;
    QHash<QUuid, LineTarget> targets;
    for (auto it = talkers.cbegin(); it != talkers.cend(); ++it) {
        const QString &name = it->name;
        auto known = memo.constFind(name);
        if (known == memo.cend()) {
            LineTarget target{LineTarget::Unresolved{}};
            if (spreadName && namesMatch(name, *spreadName))
                target = LineTarget{LineTarget::Phantom{}};
            else if (const std::optional<qsizetype> index = matchingIndex(name, participants))
                target = LineTarget{LineTarget::Participant{*index}};
            else if (const std::optional<qsizetype> person = matchingIndex(name, people))
                target = LineTarget{LineTarget::Person{*person}};
            known = memo.insert(name, target);
        }
        targets.insert(it.key(), *known);
    }
    return targets;
}

std::optional<QUuid> plannedTarget(const std::optional<TalkPlan> &plan, const std::optional<QUuid> &voiceTarget)
{
    if (!plan)
        return voiceTarget;
    switch (plan->outcome) {
    case TalkHintJournal::TalkLineOutcome::followed: return plan->target;
    case TalkHintJournal::TalkLineOutcome::phantom: return std::nullopt;
    case TalkHintJournal::TalkLineOutcome::unresolved: return voiceTarget;
    }
    return voiceTarget;
}

} // namespace sayloom::CallRosterHints

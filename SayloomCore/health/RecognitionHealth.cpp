#include "health/RecognitionHealth.h"
#include "health/RecognitionHealthMatch.h"

#include "foundation/UuidText.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::RecognitionHealth {
namespace {

const QString noName = u"—"_s;

struct ClaimerTally {
    QSet<QUuid> meetings;
    float bestDistance = infinity;
};

QList<Culprit> culpritsOf(const QList<FalseAttribution> &attributions, const QList<EnrolledSpeaker> &enrolled,
                          const QHash<QUuid, QString> &names,
                          const QHash<QUuid, std::pair<int, std::optional<QUuid>>> &lastCulpritPrint)
{
    if (attributions.isEmpty())
        return {};
    QList<QUuid> claimers;  // in order of first appearance
    QHash<QUuid, ClaimerTally> tallies;
    for (const FalseAttribution &attribution : attributions) {
        if (!tallies.contains(attribution.claimedBySpeakerID))
            claimers.append(attribution.claimedBySpeakerID);
        ClaimerTally &tally = tallies[attribution.claimedBySpeakerID];
        tally.meetings.insert(attribution.meetingID);
        if (attribution.distance < tally.bestDistance)
            tally.bestDistance = attribution.distance;
    }
    const IncoherenceMap incoherences = incoherenceMap(enrolled);
    QList<Culprit> culprits;
    for (const QUuid &claimer : claimers) {
        const ClaimerTally &tally = tallies[claimer];
        Culprit culprit{claimer, names.value(claimer, noName), 0, std::nullopt, int(tally.meetings.size()), tally.bestDistance};
        // Index and meeting always name one and the same print: the set's outlier when the audit
        // found one, else the print the last wrong win came nearest to.
        const VoiceprintAudit::Incoherence *incoherence = incoherences.find(claimer);
        if (incoherence && incoherence->outlier) {
            culprit.culpritPrintIndex = incoherence->outlier->index;
            culprit.culpritPrintMeetingID = incoherence->outlier->meetingID;
        } else if (const auto last = lastCulpritPrint.constFind(claimer); last != lastCulpritPrint.cend()) {
            culprit.culpritPrintIndex = last->first;
            culprit.culpritPrintMeetingID = last->second;
        }
        culprits.append(culprit);
    }
    std::stable_sort(culprits.begin(), culprits.end(), [](const Culprit &a, const Culprit &b) {
        if (a.falseMeetingCount != b.falseMeetingCount)
            return a.falseMeetingCount > b.falseMeetingCount;
        return a.bestDistance < b.bestDistance;
    });
    return culprits;
}

QHash<QUuid, int> correctCounts(const Report &report)
{
    QHash<QUuid, int> counts;
    for (const SpeakerHealth &health : report.speakerHealth)
        counts.insert(health.id, health.correct);
    return counts;
}

} // namespace

std::optional<QUuid> Outcome::confusedWith() const
{
    if (const Confused *confused = std::get_if<Confused>(&value))
        return confused->withSpeakerID;
    return std::nullopt;
}

QString Culprit::key() const
{
    return u"fp:"_s + uuidText(claimerID) + u':'
           + (culpritPrintMeetingID ? uuidText(*culpritPrintMeetingID) : u"legacy"_s);
}

const VoiceprintAudit::Incoherence *IncoherenceMap::find(const QUuid &speakerID) const
{
    for (const VoiceprintAudit::Incoherence &entry : entries) {
        if (entry.speakerID == speakerID)
            return &entry;
    }
    return nullptr;
}

IncoherenceMap incoherenceMap(const QList<EnrolledSpeaker> &enrolled)
{
    QList<VoiceprintAudit::SpeakerPrints> speakers;
    for (const EnrolledSpeaker &person : enrolled)
        speakers.append({person.id, person.name, person.prints});
    const VoiceprintAudit::Report audit = VoiceprintAudit::run(speakers, 0.4f, 0.5f, 0.4f, 0.5f);
    // The audit ranks its findings; the map keeps gallery order.
    IncoherenceMap map;
    for (const EnrolledSpeaker &person : enrolled) {
        if (map.find(person.id))
            continue;
        for (const VoiceprintAudit::Incoherence &incoherence : audit.incoherences) {
            if (incoherence.speakerID == person.id) {
                map.entries.append(incoherence);
                break;
            }
        }
    }
    return map;
}

QSet<QUuid> galleryIDs(const QList<EnrolledSpeaker> &enrolled)
{
    QSet<QUuid> ids;
    for (const EnrolledSpeaker &person : enrolled)
        ids.insert(person.id);
    return ids;
}

Report backTest(const QList<Query> &queries, const QList<EnrolledSpeaker> &enrolled,
                const std::optional<RecognitionJudge> &judge, int coveredMeetings, int skippedMeetings,
                float threshold, float margin, double minSpeech, bool withFindings)
{
    Report report;
    report.coveredMeetings = coveredMeetings;
    report.skippedMeetings = skippedMeetings;
    QList<Query> kept;
    for (const Query &query : queries) {
        if (query.speechDuration < minSpeech)
            ++report.thinQueries;
        else
            kept.append(query);
    }
    QHash<QUuid, QString> names;
    for (const EnrolledSpeaker &person : enrolled)
        names.insert(person.id, person.name);
    const QSet<QUuid> gallery = galleryIDs(enrolled);

    QHash<QUuid, int> correct;
    QHash<QUuid, int> missed;
    QHash<QUuid, QSet<QUuid>> wronglyWon;
    QHash<QUuid, std::pair<int, std::optional<QUuid>>> lastCulpritPrint;
    for (const Query &query : kept) {
        const QList<CandDist> ranked = candidates(query, enrolled);
        const Outcome outcome = decide(query, ranked, enrolled, judge, threshold, margin, centeredLimit);
        report.verdicts.append({query.meetingID, query.speakerID, outcome});
        if (outcome.isRecognized()) {
            correct[query.speakerID] += 1;
            continue;
        }
        if (!gallery.contains(query.speakerID))
            continue;
        missed[query.speakerID] += 1;
        const std::optional<QUuid> claimer = outcome.confusedWith();
        if (!claimer)
            continue;
        wronglyWon[*claimer].insert(query.meetingID);
        FalseAttribution attribution{query.meetingID, query.speakerID, *claimer, 0, std::nullopt, infinity};
        for (const CandDist &candidate : ranked) {
            if (candidate.id == *claimer) {
                attribution.culpritPrintIndex = candidate.nearestPrintIndex;
                attribution.culpritPrintMeetingID = candidate.nearestPrintTag;
                attribution.distance = candidate.distance;
                break;
            }
        }
        lastCulpritPrint.insert(*claimer, {attribution.culpritPrintIndex, attribution.culpritPrintMeetingID});
        report.falseAttributions.append(attribution);
    }

    for (const EnrolledSpeaker &person : enrolled)
        report.speakerHealth.append({person.id, person.name, correct.value(person.id),
                                     int(wronglyWon.value(person.id).size()), missed.value(person.id)});
    std::stable_sort(report.speakerHealth.begin(), report.speakerHealth.end(),
                     [](const SpeakerHealth &a, const SpeakerHealth &b) {
                         if (a.falseClaims != b.falseClaims)
                             return a.falseClaims > b.falseClaims;
                         return a.correct < b.correct;
                     });
    if (withFindings)
        report.findings = diagnose(kept, enrolled, report.verdicts, judge, threshold, margin);
    report.culprits = culpritsOf(report.falseAttributions, enrolled, names, lastCulpritPrint);
    std::stable_sort(report.falseAttributions.begin(), report.falseAttributions.end(),
                     [](const FalseAttribution &a, const FalseAttribution &b) { return a.distance < b.distance; });
    return report;
}

Report evaluate(const QList<Query> &queries, const QList<EnrolledSpeaker> &enrolled,
                const std::optional<RecognitionJudge> &judge, int coveredMeetings, int skippedMeetings,
                float threshold, float margin, double minSpeech)
{
    return backTest(queries, enrolled, judge, coveredMeetings, skippedMeetings, threshold, margin, minSpeech, true);
}

QList<EnrolledSpeaker> withoutPrint(const QList<EnrolledSpeaker> &enrolled, const QUuid &speakerID, int index)
{
    QList<EnrolledSpeaker> trial = enrolled;
    for (EnrolledSpeaker &person : trial) {
        if (person.id == speakerID) {
            if (index >= 0 && index < person.prints.size())
                person.prints.removeAt(index);
            break;
        }
    }
    return trial;
}

EditImpact editImpact(const RecommendedAction &action, const QList<Query> &queries,
                      const QList<EnrolledSpeaker> &enrolled, const std::optional<RecognitionJudge> &judge,
                      float threshold, float margin)
{
    if (!std::holds_alternative<RecommendedAction::RemoveOutlierPrint>(action.value))
        return {};
    const Report before = backTest(queries, enrolled, judge, 0, 0, threshold, margin, standardMinSpeech, false);
    return editImpact(action, before, queries, enrolled, judge, threshold, margin);
}

EditImpact editImpact(const RecommendedAction &action, const Report &before, const QList<Query> &queries,
                      const QList<EnrolledSpeaker> &enrolled, const std::optional<RecognitionJudge> &judge,
                      float threshold, float margin)
{
    const auto *removal = std::get_if<RecommendedAction::RemoveOutlierPrint>(&action.value);
    if (!removal)
        return {};
    const QList<EnrolledSpeaker> trial = withoutPrint(enrolled, removal->speakerID, removal->printIndex);
    const Report after = backTest(queries, trial, judge, 0, 0, threshold, margin, standardMinSpeech, false);

    const QHash<QUuid, int> beforeCounts = correctCounts(before);
    const QHash<QUuid, int> afterCounts = correctCounts(after);
    QHash<QUuid, QString> names;
    for (const EnrolledSpeaker &person : enrolled)
        names.insert(person.id, person.name);

    EditImpact impact;
    // Gallery order stands in for the counts' own order, which is none.
    QSet<QUuid> visited;
    QList<QUuid> order;
    for (const EnrolledSpeaker &person : enrolled) {
        if (!visited.contains(person.id)) {
            visited.insert(person.id);
            order.append(person.id);
        }
    }
    for (const SpeakerHealth &health : before.speakerHealth) {
        if (!visited.contains(health.id)) {
            visited.insert(health.id);
            order.append(health.id);
        }
    }
    for (const QUuid &id : order) {
        const auto counted = beforeCounts.constFind(id);
        if (counted == beforeCounts.cend())
            continue;
        const int delta = afterCounts.value(id, 0) - *counted;
        if (id == removal->speakerID)
            impact.subjectRecallDelta = delta;
        else if (delta < 0)
            impact.neighborsHarmed.append({id, names.value(id, noName), delta});
    }
    QHash<std::pair<QUuid, QUuid>, bool> recognizedBefore;
    for (const MeetingVerdict &verdict : before.verdicts) {
        const std::pair<QUuid, QUuid> pair{verdict.meetingID, verdict.speakerID};
        if (!recognizedBefore.contains(pair))
            recognizedBefore.insert(pair, verdict.outcome.isRecognized());
    }
    for (const MeetingVerdict &verdict : after.verdicts) {
        if (recognizedBefore.value({verdict.meetingID, verdict.speakerID}, false) && !verdict.outcome.isRecognized())
            impact.newlyAmbiguous.append(verdict);
    }
    std::stable_sort(impact.neighborsHarmed.begin(), impact.neighborsHarmed.end(),
                     [](const SpeakerDelta &a, const SpeakerDelta &b) { return a.delta < b.delta; });
    return impact;
}

PrintRemovalPreview previewPrintRemoval(int printIndex, const QUuid &speakerID, const QList<Query> &queries,
                                        const QList<EnrolledSpeaker> &enrolled,
                                        const std::optional<RecognitionJudge> &judge, float threshold, float margin)
{
    const Report before = backTest(queries, enrolled, judge, 0, 0, threshold, margin, standardMinSpeech, false);
    const Report after = backTest(queries, withoutPrint(enrolled, speakerID, printIndex), judge, 0, 0, threshold,
                                  margin, standardMinSpeech, false);
    const auto correctTotal = [](const Report &report) {
        int total = 0;
        for (const SpeakerHealth &health : report.speakerHealth)
            total += health.correct;
        return total;
    };
    return {std::max(0, int(before.falseAttributions.size() - after.falseAttributions.size())),
            std::max(0, correctTotal(before) - correctTotal(after))};
}

} // namespace sayloom::RecognitionHealth

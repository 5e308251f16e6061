#include "health/RecognitionHealth.h"
#include "health/RecognitionHealthMatch.h"

#include "foundation/UuidText.h"
#include "recognition/VoiceEmbedding.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::RecognitionHealth {
namespace {

// The mean of all the person's prints at the length of the first one.
std::optional<QList<float>> printCentroid(const EnrolledSpeaker &person)
{
    if (person.prints.isEmpty())
        return std::nullopt;
    QList<QList<float>> embeddings;
    for (const Voiceprint &print : person.prints)
        embeddings.append(print.embedding);
    return VoiceEmbedding::mean(embeddings, person.prints.first().embedding.size());
}

QString pairKey(const QUuid &a, const QUuid &b)
{
    QString first = uuidText(a);
    QString second = uuidText(b);
    if (second < first)
        std::swap(first, second);
    return first + u'~' + second;
}

bool comesFromOtherMeeting(const Voiceprint &print, const QUuid &meetingID)
{
    return !print.meetingID || *print.meetingID != meetingID;
}

} // namespace

QList<Finding> diagnose(const QList<Query> &queries, const QList<EnrolledSpeaker> &enrolled,
                        const QList<MeetingVerdict> &verdicts, const std::optional<RecognitionJudge> &judge,
                        float threshold, float margin)
{
    QHash<QUuid, const EnrolledSpeaker *> gallery;
    for (const EnrolledSpeaker &person : enrolled) {
        if (!gallery.contains(person.id))
            gallery.insert(person.id, &person);
    }
    const QSet<QUuid> galleryVoices = galleryIDs(enrolled);
    const IncoherenceMap incoherences = incoherenceMap(enrolled);

    QHash<QUuid, int> recognized;
    int confusedTotal = 0;
    QSet<QUuid> failing;
    for (const MeetingVerdict &verdict : verdicts) {
        if (verdict.outcome.isRecognized()) {
            recognized[verdict.speakerID] += 1;
            continue;
        }
        failing.insert(verdict.speakerID);
        if (verdict.outcome.confusedWith() && galleryVoices.contains(verdict.speakerID))
            ++confusedTotal;
    }
    QHash<QUuid, int> eligible;
    for (const Query &query : queries) {
        const EnrolledSpeaker *person = gallery.value(query.speakerID);
        if (!person)
            continue;
        for (const Voiceprint &print : person->prints) {
            if (comesFromOtherMeeting(print, query.meetingID) && print.embedding.size() == query.centroid.size()) {
                eligible[query.speakerID] += 1;
                break;
            }
        }
    }

    QList<Finding> findings;
    QSet<QUuid> contaminated;

    // Contaminated sets: the outlier's removal must end confusions or win back recognitions.
    for (const VoiceprintAudit::Incoherence &incoherence : incoherences.entries) {
        const QUuid &speaker = incoherence.speakerID;
        if (!(incoherence.maxPairwise > threshold) || !incoherence.outlier)
            continue;
        if (!(confusedTotal > 0 || failing.contains(speaker)))
            continue;
        const VoiceprintAudit::Outlier &outlier = *incoherence.outlier;
        const QList<EnrolledSpeaker> trial = withoutPrint(enrolled, speaker, outlier.index);
        int confusedAfter = 0;
        QHash<QUuid, int> recognizedAfter;
        for (const Query &query : queries) {
            const Outcome outcome = decide(query, candidates(query, trial), trial, judge, threshold, margin, centeredLimit);
            if (outcome.isRecognized())
                recognizedAfter[query.speakerID] += 1;
            else if (outcome.confusedWith() && galleryVoices.contains(query.speakerID))
                ++confusedAfter;
        }
        if (!(confusedTotal - confusedAfter > 0 || recognizedAfter.value(speaker) > recognized.value(speaker)))
            continue;
        Finding finding{incoherence.key(),
                        {Diagnosis::ContaminatedSet{speaker, outlier.index, outlier.meetingID, incoherence.maxPairwise}},
                        Severity::critical,
                        {},
                        {RecommendedAction::RemoveOutlierPrint{speaker, outlier.index}}};
        for (const MeetingVerdict &verdict : verdicts) {
            if (verdict.outcome.confusedWith() == speaker && galleryVoices.contains(verdict.speakerID))
                finding.affectedMeetings.append(verdict.meetingID);
        }
        findings.append(finding);
        contaminated.insert(speaker);
    }

    // Mislabeled meetings: the voice lies far from the labelled person's prints of other meetings.
    QSet<std::pair<QUuid, QUuid>> mislabeled;
    for (const MeetingVerdict &verdict : verdicts) {
        const std::optional<QUuid> claimer = verdict.outcome.confusedWith();
        if (!claimer || contaminated.contains(*claimer))
            continue;
        const QUuid &suspect = verdict.speakerID;
        const VoiceprintAudit::Incoherence *incoherence = incoherences.find(suspect);
        const float spread = incoherence ? incoherence->maxPairwise : 0.0f;
        const EnrolledSpeaker *person = gallery.value(suspect);
        if (recognized.value(suspect) < 1 || !(spread <= threshold) || !person)
            continue;
        const auto query = std::find_if(queries.cbegin(), queries.cend(), [&](const Query &candidate) {
            return candidate.meetingID == verdict.meetingID && candidate.speakerID == suspect;
        });
        if (query == queries.cend())
            continue;
        QList<QList<float>> others;
        for (const Voiceprint &print : person->prints) {
            if (comesFromOtherMeeting(print, verdict.meetingID))
                others.append(print.embedding);
        }
        const std::optional<QList<float>> reference = VoiceEmbedding::mean(others, query->centroid.size());
        if (!reference || !(VoiceEmbedding::distance(query->centroid, *reference) > threshold))
            continue;
        findings.append({u"mis:"_s + uuidText(verdict.meetingID) + u':' + uuidText(suspect),
                         {Diagnosis::MislabeledMeeting{verdict.meetingID, suspect, *claimer}},
                         Severity::critical,
                         {verdict.meetingID},
                         {RecommendedAction::ReassignMeeting{verdict.meetingID}}});
        mislabeled.insert({verdict.meetingID, suspect});
    }

    // Look-alike pairs: confusions nothing above explains.
    QSet<QString> seenPairs;
    for (const MeetingVerdict &verdict : verdicts) {
        const std::optional<QUuid> claimer = verdict.outcome.confusedWith();
        if (!claimer)
            continue;
        const QUuid &speaker = verdict.speakerID;
        if (contaminated.contains(speaker) || contaminated.contains(*claimer))
            continue;
        if (mislabeled.contains({verdict.meetingID, speaker}) || eligible.value(speaker) < 1)
            continue;
        const QString key = pairKey(speaker, *claimer);
        if (seenPairs.contains(key))
            continue;
        seenPairs.insert(key);
        const EnrolledSpeaker *a = gallery.value(speaker);
        const EnrolledSpeaker *b = gallery.value(*claimer);
        if (!a || !b)
            continue;
        const std::optional<QList<float>> aCentroid = printCentroid(*a);
        const std::optional<QList<float>> bCentroid = printCentroid(*b);
        const float centroidDistance = aCentroid && bCentroid ? VoiceEmbedding::distance(*aCentroid, *bCentroid) : infinity;
        const bool separates = recognized.value(speaker) >= 1;
        Finding finding{u"look:"_s + key,
                        {Diagnosis::LookAlike{speaker, *claimer, centroidDistance, separates}},
                        separates ? Severity::warning : Severity::critical,
                        {},
                        {RecommendedAction::LeaveAlone{}}};
        for (const MeetingVerdict &other : verdicts) {
            const std::optional<QUuid> with = other.outcome.confusedWith();
            if ((other.speakerID == speaker && with == *claimer) || (other.speakerID == *claimer && with == speaker))
                finding.affectedMeetings.append(other.meetingID);
        }
        findings.append(finding);
    }

    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding &x, const Finding &y) { return int(x.severity) > int(y.severity); });
    return findings;
}

} // namespace sayloom::RecognitionHealth

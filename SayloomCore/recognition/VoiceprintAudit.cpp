#include "recognition/VoiceprintAudit.h"

#include "foundation/UuidText.h"
#include "recognition/VoiceEmbedding.h"
#include "records/Speaker.h"
#include "store/FetchDescriptor.h"
#include "store/ModelContext.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

using namespace Qt::StringLiterals;

namespace sayloom::VoiceprintAudit {
namespace {

struct Enrolled {
    QUuid id;
    QString name;
    QList<Voiceprint> prints;  // usable only
    QList<float> centroid;
};

QList<float> centroidOf(const QList<Voiceprint> &prints)
{
    qsizetype length = 0;
    for (const Voiceprint &print : prints) {
        if (!print.embedding.isEmpty()) {
            length = print.embedding.size();
            break;
        }
    }
    if (length == 0)
        return {};
    QList<QList<float>> vectors;
    for (const Voiceprint &print : prints)
        vectors.append(print.embedding);
    return VoiceEmbedding::mean(vectors, length).value_or(QList<float>{});
}

// A distance that counts: finite.
std::optional<float> counted(const QList<float> &a, const QList<float> &b)
{
    const float distance = VoiceEmbedding::distance(a, b);
    if (!std::isfinite(distance))
        return std::nullopt;
    return distance;
}

std::optional<Incoherence> testSet(const Enrolled &person, const QList<Enrolled> &everybody,
                                   float incoherentWarning, float incoherentCritical, float lookalikeCritical)
{
    const qsizetype count = person.prints.size();
    if (count < 2)
        return std::nullopt;
    QList<float> sums(count, 0.0f);
    QList<int> counts(count, 0);
    float maxPairwise = 0;
    for (qsizetype i = 0; i < count; ++i) {
        for (qsizetype j = i + 1; j < count; ++j) {
            const std::optional<float> distance = counted(person.prints[i].embedding, person.prints[j].embedding);
            if (!distance)
                continue;
            sums[i] += *distance;
            sums[j] += *distance;
            counts[i] += 1;
            counts[j] += 1;
            maxPairwise = std::max(maxPairwise, *distance);
        }
    }
    Severity severity = Severity::warning;
    if (maxPairwise >= incoherentCritical)
        severity = Severity::critical;
    else if (!(maxPairwise >= incoherentWarning))
        return std::nullopt;
    const auto finding = [&](std::optional<Outlier> outlier, std::optional<OutlierKind> kind) {
        return Incoherence{person.id, person.name, maxPairwise, severity, std::move(outlier), std::move(kind)};
    };

    int outlier = -1;
    float bestMean = -1;
    for (qsizetype i = 0; i < count; ++i) {
        if (counts[i] == 0)
            continue;
        const float mean = sums[i] / float(counts[i]);
        if (mean > bestMean) {
            bestMean = mean;
            outlier = int(i);
        }
    }
    if (outlier < 0)
        return finding(std::nullopt, std::nullopt);
    const Outlier odd{outlier, person.prints[outlier].meetingID, bestMean};
    if (bestMean < incoherentCritical)
        return finding(odd, OutlierKind::variation());
    const Enrolled *nearest = nullptr;
    float nearestDistance = std::numeric_limits<float>::infinity();
    for (const Enrolled &other : everybody) {
        if (&other == &person)
            continue;
        const std::optional<float> distance = counted(person.prints[outlier].embedding, other.centroid);
        if (distance && *distance < nearestDistance) {
            nearestDistance = *distance;
            nearest = &other;
        }
    }
    if (nearest && nearestDistance <= lookalikeCritical && bestMean > nearestDistance)
        return finding(odd, OutlierKind::soundsLike(nearest->id, nearest->name, nearestDistance));
    return finding(odd, OutlierKind::junk());
}

std::optional<Proximity> testPair(const Enrolled &a, const Enrolled &b, float lookalikeCritical, float lookalikeWarning)
{
    std::optional<float> minDistance;
    Proximity finding{.aID = a.id, .aName = a.name, .bID = b.id, .bName = b.name};
    for (const Voiceprint &first : a.prints) {
        for (const Voiceprint &second : b.prints) {
            const std::optional<float> distance = counted(first.embedding, second.embedding);
            if (distance && (!minDistance || *distance < *minDistance)) {
                minDistance = distance;
                finding.aMeetingID = first.meetingID;
                finding.bMeetingID = second.meetingID;
            }
        }
    }
    if (!minDistance)
        return std::nullopt;
    const std::optional<float> centroidDistance = counted(a.centroid, b.centroid);
    if (!centroidDistance)
        return std::nullopt;
    finding.minDistance = *minDistance;
    finding.centroidDistance = *centroidDistance;
    if (*centroidDistance <= lookalikeCritical)
        finding.severity = Severity::critical;
    else if (*centroidDistance <= lookalikeWarning)
        finding.severity = Severity::warning;
    else
        return std::nullopt;
    return finding;
}

} // namespace

std::optional<Severity> severityFromRawValue(int rawValue)
{
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    return Severity(rawValue);
}

QString Incoherence::key() const
{
    const QString meeting = outlier && outlier->meetingID ? uuidText(*outlier->meetingID) : u"legacy"_s;
    return u"inc:"_s + uuidText(speakerID) + u':' + meeting;
}

QString Proximity::key() const
{
    QString first = uuidText(aID);
    QString second = uuidText(bID);
    if (second < first)
        std::swap(first, second);
    return u"prox:"_s + first + u':' + second;
}

Report run(const QList<SpeakerPrints> &speakers, float incoherentWarning, float incoherentCritical,
           float lookalikeCritical, float lookalikeWarning)
{
    Report report;
    QList<Enrolled> enrolled;
    QList<QList<int>> positions;  // each usable print's position among the person's stored prints
    for (const SpeakerPrints &speaker : speakers) {
        QList<Voiceprint> usable;
        QList<int> stored;
        for (qsizetype i = 0; i < speaker.prints.size(); ++i) {
            if (!speaker.prints[i].embedding.isEmpty()) {
                usable.append(speaker.prints[i]);
                stored.append(int(i));
            }
        }
        if (usable.isEmpty()) {
            report.noPrint.append({speaker.id, speaker.name});
            continue;
        }
        enrolled.append({speaker.id, speaker.name, usable, centroidOf(usable)});
        positions.append(stored);
    }
    for (qsizetype i = 0; i < enrolled.size(); ++i) {
        std::optional<Incoherence> finding =
            testSet(enrolled[i], enrolled, incoherentWarning, incoherentCritical, lookalikeCritical);
        if (!finding)
            continue;
        // The outlier is named by its stored position: the one that removing a print addresses.
        if (finding->outlier)
            finding->outlier->index = positions[i][finding->outlier->index];
        report.incoherences.append(*finding);
    }
    for (qsizetype a = 0; a < enrolled.size(); ++a) {
        for (qsizetype b = a + 1; b < enrolled.size(); ++b) {
            if (std::optional<Proximity> finding = testPair(enrolled[a], enrolled[b], lookalikeCritical, lookalikeWarning))
                report.proximities.append(*finding);
        }
    }
    // Sorted through their positions: g++ 12 takes the moves of an in-place sort of these
    // records for reads of uninitialised memory.
    QList<qsizetype> order(report.incoherences.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&report](qsizetype a, qsizetype b) {
        const Incoherence &x = report.incoherences[a];
        const Incoherence &y = report.incoherences[b];
        if (x.severity != y.severity)
            return x.severity > y.severity;
        return x.maxPairwise > y.maxPairwise;
    });
    QList<Incoherence> ranked;
    for (const qsizetype index : order)
        ranked.append(report.incoherences[index]);
    report.incoherences = ranked;
    std::stable_sort(report.proximities.begin(), report.proximities.end(),
                     [](const Proximity &x, const Proximity &y) {
                         if (x.severity != y.severity)
                             return x.severity > y.severity;
                         return x.centroidDistance < y.centroidDistance;
                     });
    return report;
}

Report auditGallery(const QList<SpeakerPrints> &speakers)
{
    return run(speakers, 0.40f, 0.50f, 0.40f, 0.50f);
}

QList<SpeakerPrints> namedSpeakerPrints(ModelContext &context)
{
    FetchDescriptor<Speaker> named;
    named.predicate = Predicate::equal(u"isNamed"_s, true) && Predicate::equal(u"isLocalUser"_s, false);
    QList<SpeakerPrints> people;
    for (const Speaker &speaker : context.fetch(named))
        people.append({speaker.id(), speaker.name(), speaker.voiceprints()});
    return people;
}

Report auditNamedSpeakers(ModelContext &context)
{
    QList<SpeakerPrints> people;
    try {
        people = namedSpeakerPrints(context);
    } catch (const Error &) {
        // Part of a larger check: an unreadable gallery reads as an empty one there.
    }
    return auditGallery(people);
}

} // namespace sayloom::VoiceprintAudit

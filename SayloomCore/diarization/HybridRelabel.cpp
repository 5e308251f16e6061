#include "diarization/HybridRelabel.h"

#include "recognition/SpeakerClustering.h"
#include "recognition/VoiceEmbedding.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace sayloom::HybridRelabel {

namespace {

struct Interval {
    double start = 0;
    double end = 0;
    QString label;
};

class OverlapIndex {
public:
    explicit OverlapIndex(std::vector<Interval> intervals) : m_intervals(std::move(intervals))
    {
        std::stable_sort(m_intervals.begin(), m_intervals.end(),
                         [](const Interval &a, const Interval &b) { return a.start < b.start; });
        for (const Interval &interval : m_intervals)
            m_longest = std::max(m_longest, interval.end - interval.start);
    }

    // Seconds of overlap with [a, b] per label.
    std::map<QString, double> overlapBySpeaker(double a, double b) const
    {
        std::map<QString, double> result;
        auto first = std::lower_bound(m_intervals.begin(), m_intervals.end(), a - m_longest,
                                      [](const Interval &interval, double value) { return interval.start < value; });
        for (auto it = first; it != m_intervals.end() && it->start < b; ++it) {
            const double overlap = std::min(it->end, b) - std::max(it->start, a);
            if (overlap > 0)
                result[it->label] += overlap;
        }
        return result;
    }

private:
    std::vector<Interval> m_intervals;
    double m_longest = 0;
};

std::optional<QList<float>> unitVector(const QList<float> &embedding)
{
    if (embedding.isEmpty())
        return std::nullopt;
    float squares = 0;
    for (float value : embedding)
        squares += value * value;
    if (!(squares > 0))
        return std::nullopt;
    const float norm = std::sqrt(squares);
    if (!std::isfinite(norm))
        return std::nullopt;
    QList<float> unit;
    unit.reserve(embedding.size());
    for (float value : embedding)
        unit.append(value / norm);
    return unit;
}

// The key with the most seconds; on equal seconds the key smaller in string order (map order).
template <class Map>
std::optional<std::pair<QString, double>> largest(const Map &seconds)
{
    std::optional<std::pair<QString, double>> best;
    for (const auto &[key, value] : seconds)
        if (!best || value > best->second)
            best = std::make_pair(key, value);
    return best;
}

} // namespace

Result relabel(const QList<DiarizedSpan> &spans, const QList<DiarizedSpan> &nemotron, const Policy &policy)
{
    if (spans.isEmpty() || nemotron.isEmpty())
        return {spans, 0, 0};

    QList<SpeakerClustering::Span> clusteringSpans;
    for (const DiarizedSpan &span : nemotron)
        clusteringSpans.append({span.speakerId, span.end - span.start, span.embedding});
    const auto canonical = SpeakerClustering::cluster(clusteringSpans, SpeakerClustering::MicroAbsorb::standard(),
                                                      policy.secondaryMergeThreshold)
                               .canonical;

    std::vector<Interval> intervals;
    for (const DiarizedSpan &span : nemotron)
        if (span.start < span.end)
            intervals.push_back({span.start, span.end, canonical.value(span.speakerId, span.speakerId)});
    const OverlapIndex index(std::move(intervals));

    std::map<QString, std::map<QString, double>> coOccurrence;
    for (const DiarizedSpan &span : spans)
        if (span.start < span.end)
            for (const auto &[label, seconds] : index.overlapBySpeaker(span.start, span.end))
                coOccurrence[label][span.speakerId] += seconds;
    std::map<QString, QString> owner;
    for (const auto &[label, row] : coOccurrence)
        if (const auto best = largest(row))
            owner[label] = best->first;

    std::vector<std::optional<QList<float>>> units;
    for (const DiarizedSpan &span : spans)
        units.push_back(unitVector(span.embedding));
    QHash<QString, QList<float>> sums;
    QHash<QString, double> totals;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        const DiarizedSpan &span = spans[i];
        if (!(span.start < span.end) || !units[i])
            continue;
        const double d = span.end - span.start;
        const QList<float> &unit = *units[i];
        auto found = sums.find(span.speakerId);
        if (found == sums.end()) {
            QList<float> sum;
            for (float value : unit)
                sum.append(value * float(d));
            sums.insert(span.speakerId, sum);
        } else if (found->size() == unit.size()) {
            for (qsizetype k = 0; k < unit.size(); ++k)
                (*found)[k] += unit[k] * float(d);
        } else {
            continue;
        }
        totals[span.speakerId] += d;
    }

    Result result{spans, 0, 0};
    for (qsizetype i = 0; i < spans.size(); ++i) {
        const DiarizedSpan &span = spans[i];
        const double d = span.end - span.start;
        if (!(d > 0) || !units[i])
            continue;
        const QList<float> &unit = *units[i];
        const auto best = largest(index.overlapBySpeaker(span.start, span.end));
        if (!best || best->second < policy.cover * d)
            continue;
        const auto target = owner.find(best->first);
        if (target == owner.end() || target->second == span.speakerId)
            continue;
        const auto own = sums.constFind(span.speakerId);
        const auto other = sums.constFind(target->second);
        if (own == sums.constEnd() || other == sums.constEnd() || own->size() != unit.size()
            || other->size() != unit.size())
            continue;
        const double remaining = totals.value(span.speakerId, 0.0) - d;
        if (!(policy.minOwnRemainder <= remaining))
            continue;
        QList<float> ownWithout = *own;
        for (qsizetype k = 0; k < unit.size(); ++k)
            ownWithout[k] -= unit[k] * float(d);
        const float dOwn = VoiceEmbedding::distance(unit, ownWithout);
        const float dTarget = VoiceEmbedding::distance(unit, *other);
        if (!std::isfinite(dOwn) || !std::isfinite(dTarget) || !(dTarget < dOwn - policy.margin))
            continue;
        result.spans[i].speakerId = target->second;
        ++result.moved;
        result.movedSeconds += d;
    }
    return result;
}

} // namespace sayloom::HybridRelabel

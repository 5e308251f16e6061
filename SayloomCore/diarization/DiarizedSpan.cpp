#include "diarization/DiarizedSpan.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace sayloom::DiarizedSpans {

namespace {

double overlap(const DiarizedSpan &span, double from, double to)
{
    return std::min(span.end, to) - std::max(span.start, from);
}

} // namespace

std::optional<QString> dominantSpeaker(const QList<DiarizedSpan> &spans, double from, double to)
{
    double best = 0;
    const DiarizedSpan *chosen = nullptr;
    for (const DiarizedSpan &span : spans) {
        const double shared = overlap(span, from, to);
        if (shared > best) {
            best = shared;
            chosen = &span;
        }
    }
    if (!chosen)
        return std::nullopt;
    return chosen->speakerId;
}

std::optional<QList<float>> overlapWeightedEmbedding(const QList<DiarizedSpan> &spans, double from, double to)
{
    QList<float> sum;
    bool started = false;
    float totalWeight = 0;
    for (const DiarizedSpan &span : spans) {
        if (span.embedding.isEmpty())
            continue;
        const double shared = overlap(span, from, to);
        if (!(shared > 0))
            continue;
        const float weight = static_cast<float>(shared);
        if (!started) {
            sum.reserve(span.embedding.size());
            for (float value : span.embedding)
                sum.append(value * weight);
            started = true;
        } else {
            const qsizetype common = std::min(sum.size(), span.embedding.size());
            for (qsizetype i = 0; i < common; ++i)
                sum[i] += span.embedding[i] * weight;
        }
        totalWeight += weight;
    }
    if (!(totalWeight > 0) || sum.isEmpty())
        return std::nullopt;
    for (float &value : sum)
        value /= totalWeight;
    return sum;
}

std::optional<std::pair<qint64, qint64>> sampleRange(qint64 count, double start, double end, double rate,
                                                     double minimumSeconds)
{
    if (!(rate > 0) || count < 1)
        return std::nullopt;
    // A bound that is not a finite number names no samples; converting it would be undefined.
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(rate) || !std::isfinite(minimumSeconds))
        return std::nullopt;
    const double first = std::trunc(start * rate);
    const double last = std::trunc(end * rate);
    const qint64 lo = first <= 0 ? 0 : (first >= static_cast<double>(count) ? count : static_cast<qint64>(first));
    const qint64 hi = last >= static_cast<double>(count) ? count : (last <= 0 ? 0 : static_cast<qint64>(last));
    if (!(hi > lo) || rate * minimumSeconds > static_cast<double>(hi - lo))
        return std::nullopt;
    return std::make_pair(lo, hi);
}

int speakerCount(const QList<DiarizedSpan> &spans)
{
    QSet<QString> ids;
    for (const DiarizedSpan &span : spans)
        ids.insert(span.speakerId);
    return static_cast<int>(ids.size());
}

} // namespace sayloom::DiarizedSpans

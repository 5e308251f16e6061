#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace sayloom {

// Who spoke when: a stretch of a recording in seconds from the file's start, the engine's opaque
// label of its speaker and the voice embedding of the stretch (may be empty). Producers do not
// promise start < end or time order; consumers skip stretches whose end is not after their start.
struct DiarizedSpan {
    double start = 0;
    double end = 0;
    QString speakerId;
    QList<float> embedding;
    bool operator==(const DiarizedSpan &) const = default;
};

// A progress report of a diarization run: a fraction from 0 to 1, or "the models are loading".
class DiarizationUpdate {
public:
    static DiarizationUpdate progress(double fraction) { return DiarizationUpdate(fraction); }
    static DiarizationUpdate loadingModel() { return DiarizationUpdate(std::nullopt); }
    bool isLoadingModel() const { return !m_fraction.has_value(); }
    // The fraction of a `progress` report; none for `loadingModel`.
    std::optional<double> fraction() const { return m_fraction; }
    bool operator==(const DiarizationUpdate &) const = default;

private:
    explicit DiarizationUpdate(std::optional<double> fraction) : m_fraction(fraction) {}
    std::optional<double> m_fraction;
};

using DiarizationProgress = std::function<void(const DiarizationUpdate &)>;

namespace DiarizedSpans {

// The speaker of the span that overlaps [from, to] the most (ties keep the earlier span); none
// when no span overlaps by more than zero.
std::optional<QString> dominantSpeaker(const QList<DiarizedSpan> &spans, double from, double to);

// The mean of the embeddings of the spans overlapping [from, to], each weighted by its overlap in
// seconds. A later embedding adds only over the first min(sum length, its length) values.
std::optional<QList<float>> overlapWeightedEmbedding(const QList<DiarizedSpan> &spans, double from, double to);

// The sample range [lo, hi) of the seconds [start, end) in `count` samples at `rate`, clipped to
// the samples; none when it is shorter than `minimumSeconds` or a bound is not a finite number.
std::optional<std::pair<qint64, qint64>> sampleRange(qint64 count, double start, double end, double rate,
                                                     double minimumSeconds);

// The number of different speaker ids.
int speakerCount(const QList<DiarizedSpan> &spans);

} // namespace DiarizedSpans

} // namespace sayloom

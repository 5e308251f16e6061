#include "speech/ASREngine.h"

#include <cmath>
#include <limits>

namespace sayloom {

double SampleClip::offsetSeconds() const
{
    return static_cast<double>(first) / ASREngine::sampleRate;
}

std::optional<ASREngine::ClipRange> ASREngine::clipRange(const SpeechTurn &turn, double padding,
                                                         qint64 sampleCount)
{
    const double first = std::trunc((turn.start - padding) * sampleRate);
    const double end = std::trunc((turn.end + padding) * sampleRate);
    // A time that is not a number, or whose sample index does not fit, names no stretch of audio.
    constexpr double limit = 9.0e18;
    if (!std::isfinite(first) || !std::isfinite(end) || std::fabs(first) > limit || std::fabs(end) > limit)
        return std::nullopt;
    const qint64 s = std::max<qint64>(0, static_cast<qint64>(first));
    const qint64 e = std::min<qint64>(sampleCount, static_cast<qint64>(end));
    if (s >= e)
        return std::nullopt;
    return ClipRange{s, e};
}

QCoro::Task<QList<QList<TranscriptSegment>>> ASREngine::transcribeTurns(
    QString file, QList<SpeechTurn> turns, std::optional<QString> language, double padding,
    FractionProgressHandler progress, CancellationToken token)
{
    const bool loaded = co_await prepareSilently();
    if (!loaded)
        co_return QList<QList<TranscriptSegment>>(turns.size());
    if (turns.isEmpty())
        co_return QList<QList<TranscriptSegment>>();

    const std::shared_ptr<const std::vector<float>> samples = co_await readSamples(file, token);
    const auto count = static_cast<qint64>(samples->size());
    const auto n = turns.size();
    QList<QList<TranscriptSegment>> results;
    results.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        token.throwIfCancelled();
        if (progress)
            progress(static_cast<double>(i) / static_cast<double>(n));
        const std::optional<ClipRange> range = clipRange(turns.at(i), padding, count);
        if (!range) {
            results.append(QList<TranscriptSegment>());
            continue;
        }
        SampleClip clip{samples, static_cast<size_t>(range->first), static_cast<size_t>(range->end - range->first)};
        QList<TranscriptSegment> segments = co_await recognizeClip(clip, language, token);
        results.append(segments);
    }
    if (progress)
        progress(1.0);
    co_return results;
}

} // namespace sayloom

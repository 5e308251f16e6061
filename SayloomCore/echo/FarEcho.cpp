#include "echo/FarEcho.h"

#include "audio/AudioFileReader.h"
#include "echo/EnvelopeMath.h"
#include "models/BackgroundWork.h"

#include <QMap>

#include <algorithm>
#include <cmath>

namespace sayloom::FarEcho {

namespace {

// Frames at most this long are read; the reader's carry never holds more.
constexpr qint64 maximumSamplesPerFrame = qint64(1) << 23;
constexpr double frameLimit = 4.6e18;   // about 2^62

} // namespace

std::optional<qint64> framesOf(double seconds, double frame)
{
    const double value = seconds / frame;
    if (!std::isfinite(value))
        return std::nullopt;
    return static_cast<qint64>(std::round(std::clamp(value, -frameLimit, frameLimit)));
}

// --- Envelopes -----------------------------------------------------------------------------------

std::vector<float> readEnvelope(const QString &path, double frame)
{
    AudioBlockReader reader(path);
    const double exact = frame * reader.sampleRate();
    if (!std::isfinite(exact) || std::round(exact) >= double(maximumSamplesPerFrame))
        return {};
    const qint64 samplesPerFrame = std::max<qint64>(1, static_cast<qint64>(std::round(exact)));

    std::vector<float> envelope;
    std::vector<float> block;
    double sum = 0;
    qint64 filled = 0;
    for (;;) {
        try {
            if (!reader.read(block))
                break;
        } catch (const AudioFileError &) {
            // A damaged or cut-off tail: the envelope ends with what was read.
            break;
        }
        const float *samples = block.data();
        qint64 left = static_cast<qint64>(block.size());
        while (left > 0) {
            const qint64 take = std::min(left, samplesPerFrame - filled);
            // Four running sums the compiler can keep in one vector register.
            double lanes[4] = {0, 0, 0, 0};
            qint64 i = 0;
            for (; i + 4 <= take; i += 4)
                for (int lane = 0; lane < 4; ++lane)
                    lanes[lane] += double(samples[i + lane]) * double(samples[i + lane]);
            for (; i < take; ++i)
                lanes[0] += double(samples[i]) * double(samples[i]);
            sum += (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
            samples += take;
            left -= take;
            filled += take;
            if (filled == samplesPerFrame) {
                const float meanSquare = static_cast<float>(sum / double(samplesPerFrame));
                envelope.push_back(10.0f * std::log10(meanSquare + 1e-10f));
                sum = 0;
                filled = 0;
            }
        }
    }
    return envelope;
}

QCoro::Task<std::vector<float>> loadEnvelope(QString path, double frame)
{
    auto job = [path, frame] { return readEnvelope(path, frame); };
    co_return co_await runInBackground(std::move(job));
}

Track track(const std::vector<float> &db, const Params &params)
{
    Track result;
    result.db = db;
    result.floor = percentile(db, params.floorPercentile);
    const float threshold = std::max(result.floor + params.activeAboveFloorDB, params.activeFloorDBFS);
    const float clipFloor = result.floor + 6.0f;
    result.active.resize(db.size());
    std::vector<float> clipped(db.size());
    for (size_t i = 0; i < db.size(); ++i) {
        result.active[i] = db[i] > threshold ? 1 : 0;
        clipped[i] = std::max(db[i], clipFloor);
    }
    result.detrended = detrend(clipped, params.detrendHalfWidth);
    return result;
}

std::vector<float> detrend(const std::vector<float> &values, qint64 halfWidth)
{
    if (values.empty() || halfWidth <= 0)
        return values;
    const qint64 count = static_cast<qint64>(values.size());
    std::vector<double> sums(values.size() + 1, 0.0);
    for (qint64 k = 0; k < count; ++k)
        sums[k + 1] = sums[k] + double(values[k]);
    std::vector<float> out(values.size());
    for (qint64 i = 0; i < count; ++i) {
        const qint64 lo = std::max<qint64>(i - std::min(halfWidth, i), 0);
        const qint64 hi = std::min(i + 1 + std::min(halfWidth, count), count);
        out[i] = static_cast<float>(double(values[i]) - (sums[hi] - sums[lo]) / double(hi - lo));
    }
    return out;
}

float percentile(std::vector<float> values, double q)
{
    if (values.empty())
        return -100.0f;
    const qint64 last = static_cast<qint64>(values.size()) - 1;
    const double position = q * double(last);
    qint64 index = 0;
    if (position >= double(last))
        index = last;
    else if (position > 0)
        index = static_cast<qint64>(position);
    std::nth_element(values.begin(), values.begin() + index, values.end());
    return values[index];
}

float correlation(const std::vector<float> &a, const std::vector<float> &b, qint64 aStart, qint64 bStart,
                  qint64 length)
{
    if (length <= 1 || aStart < 0 || bStart < 0)
        return 0;
    if (aStart > static_cast<qint64>(a.size()) - length || bStart > static_cast<qint64>(b.size()) - length)
        return 0;
    return EnvelopeMath::pearson(a.data() + aStart, b.data() + bStart, length);
}

// --- Far-end detector ----------------------------------------------------------------------------

namespace {

// Frame counts of the detector's settings; none when one of them is not a finite number.
struct FarFrames {
    qint64 window = 0, hop = 0, lagMin = 0, lagMax = 0;
};

std::optional<FarFrames> farFrames(const Params &params)
{
    const auto window = framesOf(params.window, params.frame);
    const auto hop = framesOf(params.hop, params.frame);
    const auto lagMin = framesOf(params.lagMin, params.frame);
    const auto lagMax = framesOf(params.lagMax, params.frame);
    if (!window || !hop || !lagMin || !lagMax)
        return std::nullopt;
    return FarFrames{*window, *hop, *lagMin, *lagMax};
}

bool isStrong(const WindowPeak &peak, const Params &params)
{
    return peak.corr >= params.voteCorr;
}

} // namespace

std::pair<QList<WindowPeak>, qint64> windowPeaks(const Track &mic, const Track &system, const Params &params)
{
    const std::optional<FarFrames> frames = farFrames(params);
    if (!frames)
        return {};
    const auto [W, H, kmin, kmax] = *frames;
    const qint64 n = std::min<qint64>(mic.db.size(), system.db.size());
    if (W < 1 || H < 1 || kmax < kmin || n < W + kmax)
        return {};

    const EnvelopeMath::ActiveCounts micActive(mic.active);
    const EnvelopeMath::ActiveCounts systemActive(system.active);
    EnvelopeMath::LagCorrelator correlator(mic.detrended, system.detrended, 0, n + kmax);
    QList<WindowPeak> peaks;
    qint64 windows = 0;
    for (qint64 v = 0; v + W + kmax <= n; v += H) {
        const double micShare = double(micActive.count(v, v + W)) / double(W);
        const double systemShare = double(systemActive.count(v + kmin, v + W + kmax)) / double(W + kmax - kmin);
        if (micShare < params.windowMinMicActive || systemShare < params.windowMinSystemActive)
            continue;
        ++windows;
        float best = -1.0f;
        qint64 bestLag = kmin;
        correlator.setWindow(v, W);
        for (qint64 k = kmin; k <= kmax; ++k) {
            const float corr = correlator.at(v + k);
            if (corr > best) {
                best = corr;
                bestLag = k;
            }
        }
        peaks.append({double(v) * params.frame, best, double(bestLag) * params.frame});
    }
    return {peaks, windows};
}

std::optional<LagEstimate> estimateLag(const QList<WindowPeak> &peaks, qint64 windows, const Params &params)
{
    if (!(params.voteBin > 0) || !std::isfinite(params.voteBin))
        return std::nullopt;
    QList<double> strongLags;
    for (const WindowPeak &peak : peaks)
        if (isStrong(peak, params))
            strongLags.append(peak.lag);
    const qint64 strong = strongLags.size();
    if (strong < params.minVotes || strong == 0)
        return std::nullopt;

    QMap<qint64, qint64> votes;
    for (double lag : strongLags) {
        const std::optional<qint64> bin = framesOf(lag, params.voteBin);
        if (bin)
            ++votes[*bin];
    }
    const std::optional<std::pair<qint64, qint64>> winner = EnvelopeMath::winningBin(votes);
    if (!winner)
        return std::nullopt;
    const auto [bin, score] = *winner;
    if (score < params.minVotes || double(score) / double(strong) < params.minVoteShare)
        return std::nullopt;

    std::vector<double> kept;
    const double centre = double(bin) * params.voteBin;
    for (double lag : strongLags)
        if (std::abs(lag - centre) <= 1.5 * params.voteBin)
            kept.push_back(lag);
    if (kept.empty())
        return std::nullopt;
    std::sort(kept.begin(), kept.end());
    const double lag = kept[kept.size() / 2];
    if (lag < params.lagMin + params.voteBin)
        return std::nullopt;
    return LagEstimate{lag, score, strong, windows, 0.0f};
}

float gain(const Track &mic, const Track &system, const QList<WindowPeak> &peaks, const Params &params, double lag)
{
    const std::optional<qint64> shift = framesOf(lag, params.frame);
    const std::optional<qint64> window = framesOf(params.window, params.frame);
    if (!shift || !window)
        return 0;
    const qint64 k = *shift;
    const qint64 micLength = static_cast<qint64>(mic.db.size());
    const qint64 systemLength = static_cast<qint64>(system.db.size());
    std::vector<float> differences;
    for (const WindowPeak &peak : peaks) {
        if (!isStrong(peak, params) || !(std::abs(peak.lag - lag) <= 1.5 * params.voteBin))
            continue;
        const std::optional<qint64> start = framesOf(peak.start, params.frame);
        if (!start)
            continue;
        const qint64 from = std::max<qint64>({*start, 0, -k});
        const qint64 to = std::min({*start + *window, micLength, systemLength - k});
        for (qint64 j = from; j < to; ++j)
            if (mic.active[j] && system.active[j + k])
                differences.push_back(system.db[j + k] - mic.db[j]);
    }
    return differences.empty() ? 0.0f : percentile(std::move(differences), 0.5);
}

SpanScore scoreSpan(const Track &mic, const Track &system, double start, double end, double lag, float gain,
                    const Params &params)
{
    const SpanScore none{0.0f, lag, 0.0, 0.0f, false};
    const std::optional<qint64> k = framesOf(lag, params.frame);
    const std::optional<qint64> r = framesOf(params.spanLagSearch, params.frame);
    if (!k || !r || !std::isfinite(start) || !std::isfinite(end))
        return none;

    double windowStart = start;
    double windowEnd = end;
    if (end - start < params.spanMinContext) {
        const double middle = start / 2 + end / 2;
        windowStart = middle - params.spanMinContext / 2;
        windowEnd = middle + params.spanMinContext / 2;
    }
    const std::optional<qint64> a = framesOf(windowStart, params.frame);
    const std::optional<qint64> b = framesOf(windowEnd, params.frame);
    const std::optional<qint64> spanStart = framesOf(start, params.frame);
    const std::optional<qint64> spanEnd = framesOf(end, params.frame);
    if (!a || !b || !spanStart || !spanEnd)
        return none;
    const qint64 micLength = static_cast<qint64>(mic.db.size());
    const qint64 systemLength = static_cast<qint64>(system.db.size());
    const qint64 lo = std::max(*a, *k + *r);
    const qint64 hi = std::min({*b, systemLength, micLength + *k - *r});
    if (hi - lo < 10)
        return none;

    float best = -1.0f;
    qint64 bestLag = *k - *r;
    EnvelopeMath::LagCorrelator correlator(system.detrended, mic.detrended, lo - *k - *r, hi - *k + *r);
    correlator.setWindow(lo, hi - lo);
    for (qint64 c = *k - *r; c <= *k + *r; ++c) {
        const float corr = correlator.at(lo - c);
        if (corr > best) {
            best = corr;
            bestLag = c;
        }
    }

    const qint64 coverStart = std::max<qint64>({*spanStart, bestLag, 0});
    const qint64 coverEnd = std::min({std::max(*spanEnd, coverStart + 1), micLength + bestLag, systemLength});
    qint64 covered = 0;
    std::vector<float> differences;
    for (qint64 x = coverStart; x < coverEnd; ++x) {
        if (mic.active[x - bestLag])
            ++covered;
        if (system.active[x])
            differences.push_back(system.db[x] - mic.db[x - bestLag]);
    }
    SpanScore score;
    score.corr = best;
    score.lag = double(bestLag) * params.frame;
    score.micCover = coverEnd > coverStart ? double(covered) / double(coverEnd - coverStart) : 0.0;
    score.excess = differences.empty() ? -100.0f : percentile(std::move(differences), 0.5) - gain;
    score.isEcho = score.corr >= params.spanMinCorr && score.micCover >= params.spanMinMicCover
                   && score.excess <= params.spanMaxExcessDB;
    return score;
}

std::optional<Detection> detect(const Track &mic, const Track &system, const QList<Span> &spans,
                                const Params &params)
{
    const auto [peaks, windows] = windowPeaks(mic, system, params);
    std::optional<LagEstimate> estimate = estimateLag(peaks, windows, params);
    if (!estimate)
        return std::nullopt;
    const float level = gain(mic, system, peaks, params, estimate->lag);
    if (level > params.maxGainDB)
        return std::nullopt;
    estimate->gain = level;
    Detection detection{*estimate, {}};
    detection.echo.reserve(spans.size());
    for (const Span &span : spans)
        detection.echo.append(scoreSpan(mic, system, span.first, span.second, estimate->lag, level, params).isEcho);
    return detection;
}

QCoro::Task<std::optional<Detection>> detect(QString micPath, QString systemPath, QList<Span> spans, Params params)
{
    std::optional<EnvelopeMath::EnvelopePair> envelopes =
        co_await EnvelopeMath::loadEnvelopes(micPath, systemPath, params.frame);
    if (!envelopes)
        co_return std::optional<Detection>();
    auto job = [pair = std::move(*envelopes), spans, params] {
        return detect(track(pair.mic, params), track(pair.system, params), spans, params);
    };
    co_return co_await runInBackground(std::move(job));
}

} // namespace sayloom::FarEcho

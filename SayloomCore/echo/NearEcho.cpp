#include "echo/NearEcho.h"

#include "echo/EnvelopeMath.h"
#include "models/BackgroundWork.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sayloom::NearEcho {

namespace {

struct SearchWindow {
    qint64 start = 0;
    float corr = -1.0f;
    qint64 lag = 0;
};

constexpr double wholeRecordingEnd = 1'000'000'000.0;
constexpr double frameLimit = 4.6e18;   // about 2^62

// ⌊x⌋ or ⌈x⌉ of a finite value as a frame index, clamped far beyond any track.
qint64 clampedFrame(double value)
{
    return static_cast<qint64>(std::clamp(value, -frameLimit, frameLimit));
}

} // namespace

std::optional<Estimate> estimate(const FarEcho::Track &mic, const FarEcho::Track &system, const Params &params,
                                 qint64 firstFrame, qint64 endFrame, bool wholeRecording)
{
    const double frame = params.envelope.frame;
    const std::optional<qint64> windowFrames = FarEcho::framesOf(params.window, frame);
    const std::optional<qint64> hopFrames = FarEcho::framesOf(params.hop, frame);
    const std::optional<qint64> lagMinFrames = FarEcho::framesOf(params.lagMin, frame);
    const std::optional<qint64> lagMaxFrames = FarEcho::framesOf(params.lagMax, frame);
    const std::optional<qint64> binFrames = FarEcho::framesOf(params.voteBin, frame);
    if (!windowFrames || !hopFrames || !lagMinFrames || !lagMaxFrames || !binFrames)
        return std::nullopt;
    const qint64 W = *windowFrames, H = *hopFrames, Lmin = *lagMinFrames, Lmax = *lagMaxFrames;
    if (W < 1 || H < 1 || Lmax < Lmin)
        return std::nullopt;

    const qint64 n = std::min<qint64>(mic.db.size(), system.db.size());
    const qint64 K = wholeRecording ? std::max<qint64>(0, -Lmin) : std::max<qint64>({firstFrame, 0, -Lmin});
    const qint64 e = wholeRecording ? n : std::min(endFrame, n);
    if (e - K < W)
        return std::nullopt;

    // Windows: the system's stretch against the microphone shifted by every lag of the range.
    const EnvelopeMath::ActiveCounts systemActive(system.active);
    EnvelopeMath::LagCorrelator correlator(system.detrended, mic.detrended, K + Lmin, e + Lmax);
    QList<SearchWindow> searched;
    for (qint64 t = K; t + W <= e && t + W + Lmax <= n; t += H) {
        if (double(systemActive.count(t, t + W)) / double(W) < params.windowMinSystemActive)
            continue;
        SearchWindow window{t, -1.0f, 0};
        correlator.setWindow(t, W);
        for (qint64 k = Lmin; k <= Lmax; ++k) {
            const float corr = correlator.at(t + k);
            if (corr > window.corr) {
                window.corr = corr;
                window.lag = k;
            }
        }
        searched.append(window);
    }

    QList<SearchWindow> strong;
    for (const SearchWindow &window : searched)
        if (window.corr >= params.voteCorr)
            strong.append(window);
    if (strong.size() < params.minVotes || strong.isEmpty())
        return std::nullopt;

    // The vote over lag bins.
    const qint64 bin = std::max<qint64>(1, *binFrames);
    QMap<qint64, qint64> votes;
    for (const SearchWindow &window : strong)
        ++votes[static_cast<qint64>(std::round(double(window.lag) / double(bin)))];
    const auto [winner, score] = *EnvelopeMath::winningBin(votes);
    if (score < params.minVotes || double(score) / double(strong.size()) < params.minVoteShare)
        return std::nullopt;

    QList<SearchWindow> kept;
    std::vector<qint64> keptLags;
    for (const SearchWindow &window : strong) {
        if (std::abs(window.lag - winner * bin) <= bin + bin / 2) {
            kept.append(window);
            keptLags.push_back(window.lag);
        }
    }
    if (keptLags.empty())
        return std::nullopt;
    std::sort(keptLags.begin(), keptLags.end());
    const qint64 L = keptLags[keptLags.size() / 2];

    // Gain: the copy against the system sound where both are heard.
    const qint64 micLength = static_cast<qint64>(mic.db.size());
    std::vector<float> samples;
    for (const SearchWindow &window : kept) {
        for (qint64 l = window.start; l < window.start + W; ++l) {
            const qint64 m = l + L;
            if (system.active[l] && m >= 0 && m < micLength && mic.active[m])
                samples.push_back(mic.db[m] - system.db[l]);
        }
    }
    if (samples.empty())
        return std::nullopt;
    const float gain = FarEcho::percentile(std::move(samples), 0.5);

    // Solo speech of the owner and system sound the microphone does not hear.
    const EnvelopeMath::ActiveCounts micActive(mic.active);
    const auto systemCount = [&](qint64 from, qint64 to) {   // system frames, clamped to 0 … n
        return systemActive.count(std::clamp<qint64>(from, 0, n), std::clamp<qint64>(to, 0, n));
    };
    const auto shiftedMicCount = [&](qint64 from, qint64 to) {   // microphone at k + L, inside 0 … n − 1
        return micActive.count(std::clamp<qint64>(from + L, 0, n), std::clamp<qint64>(to + L, 0, n));
    };
    qint64 micFrames = 0, soloFrames = 0, systemFrames = 0, systemOnlyFrames = 0;
    const qint64 guard = params.aloneGuard;
    const qint64 span = params.aloneSpan;
    for (qint64 k = std::max(K, -L); k < std::min(n - L, e); ++k) {
        const bool micOn = mic.active[k + L] != 0;
        if (micOn) {
            ++micFrames;
            if (systemCount(k - guard, k + guard + 1) == 0
                && system.db[k] < mic.db[k + L] - gain - params.aloneMarginDB
                && shiftedMicCount(k - span, k + span + 1) >= span + 1)
                ++soloFrames;
        }
        if (system.active[k]) {
            ++systemFrames;
            if (!micOn)
                ++systemOnlyFrames;
        }
    }

    Estimate result;
    result.lag = double(L) * frame;
    result.votes = score;
    result.strongWindows = strong.size();
    result.windows = searched.size();
    result.gain = gain;
    result.micOnly = double(soloFrames) / double(std::max<qint64>(micFrames, 1));
    result.systemOnly = double(systemOnlyFrames) / double(std::max<qint64>(systemFrames, 1));
    return result;
}

Verdict verdict(const FarEcho::Track &mic, const FarEcho::Track &system, const Params &params, qint64 firstFrame,
                qint64 endFrame, bool wholeRecording)
{
    const std::optional<Estimate> found = estimate(mic, system, params, firstFrame, endFrame, wholeRecording);
    if (!found)
        return {};
    return {found, confirms(*found, params)};
}

bool confirms(const Estimate &estimate, const Params &params)
{
    float allowance = params.maxGainDB;
    if (estimate.lag >= params.minLateLag)
        allowance = std::max(allowance, params.maxGainLateDB);
    if (estimate.micOnly >= params.minMicOnly && estimate.lag >= params.minLagMicOnly)
        allowance = std::max(allowance, params.maxGainMicOnlyDB);
    return estimate.micOnly >= params.floorMicOnly && estimate.gain <= allowance;
}

QList<Verdict> settleVerdicts(QList<Verdict> spans, const Verdict &whole, const Params &params)
{
    const bool loopLike = std::any_of(spans.cbegin(), spans.cend(), [&](const Verdict &span) {
        return span.estimate && span.estimate->micOnly < params.loopLikeMicOnly;
    });
    for (Verdict &span : spans) {
        if (loopLike)
            span.confirmed = span.confirmed && (span.estimate ? span.estimate->micOnly : 0.0) >= params.minMicOnlyNearLoop;
        else
            span.confirmed = span.confirmed || whole.confirmed;
    }
    return spans;
}

QList<Verdict> verdicts(const FarEcho::Track &mic, const FarEcho::Track &system, const QList<Span> &spans,
                        const Params &params)
{
    const double frame = params.envelope.frame;
    QList<Verdict> result;
    result.reserve(spans.size());
    for (const auto &[start, end] : spans) {
        const double first = std::floor(start / frame);
        const double last = std::ceil(end / frame);
        if (!std::isfinite(first) || !std::isfinite(last)) {
            result.append(Verdict{});
            continue;
        }
        const qint64 firstFrame = std::max<qint64>(0, clampedFrame(first));
        const qint64 endFrame = std::max(firstFrame, clampedFrame(last));
        result.append(verdict(mic, system, params, firstFrame, endFrame, false));
    }
    const Verdict whole = verdict(mic, system, params, 0, 0, true);
    return settleVerdicts(std::move(result), whole, params);
}

QCoro::Task<std::optional<QList<Verdict>>> detect(QString micPath, QString systemPath, QList<Span> spans,
                                                  Params params)
{
    std::optional<EnvelopeMath::EnvelopePair> envelopes =
        co_await EnvelopeMath::loadEnvelopes(micPath, systemPath, params.envelope.frame);
    if (!envelopes)
        co_return std::optional<QList<Verdict>>();
    auto job = [pair = std::move(*envelopes), spans, params] {
        return verdicts(FarEcho::track(pair.mic, params.envelope), FarEcho::track(pair.system, params.envelope),
                        spans, params);
    };
    QList<Verdict> result = co_await runInBackground(std::move(job));
    co_return std::optional<QList<Verdict>>(std::move(result));
}

QCoro::Task<std::optional<Verdict>> detectWhole(QString micPath, QString systemPath, Params params)
{
    QList<Span> whole{{0.0, wholeRecordingEnd}};
    const std::optional<QList<Verdict>> settled = co_await detect(micPath, systemPath, whole, params);
    if (!settled || settled->isEmpty())
        co_return std::optional<Verdict>();
    co_return std::optional<Verdict>(settled->first());
}

} // namespace sayloom::NearEcho

// The far-end and near-end detectors on envelopes built here: speech-like level patterns, their
// delayed and attenuated copies and solo stretches of the owner, frame by frame.

#include "echo/EnvelopeMath.h"
#include "echo/FarEcho.h"
#include "echo/NearEcho.h"

#include "TestSupport.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <random>

using namespace sayloom;
using namespace Qt::StringLiterals;
using sayloom::testing::runSync;

namespace {

constexpr float floorDB = -75.0f;

// Speech-like levels: bursts of 15 to 75 frames at levels in quarter decibels between -35 and
// -10 dB, separated by 10 to 50 frames of floor. Quarter decibels keep sums of levels exact.
std::vector<float> speechLike(qint64 frames, unsigned seed, float quiet = floorDB)
{
    std::mt19937 random(seed);
    std::vector<float> db(size_t(frames), quiet);
    qint64 at = 0;
    while (at < frames) {
        at += 10 + random() % 41;
        const qint64 length = 15 + random() % 61;
        for (qint64 i = at; i < std::min(frames, at + length); ++i)
            db[size_t(i)] = -35.0f + 0.25f * float(random() % 101);
        at += length;
    }
    return db;
}

float powerSum(float a, float b)
{
    return 10.0f * std::log10(std::pow(10.0f, a / 10.0f) + std::pow(10.0f, b / 10.0f));
}

// The microphone of a room without headphones: the system's speech `lag` frames later and
// `gain` dB weaker over the microphone's floor, and, when `ownerSolo`, the owner speaking alone
// in the longer pauses of the other side.
std::vector<float> roomMicrophone(const std::vector<float> &system, qint64 lag, float gain, bool ownerSolo)
{
    std::vector<float> mic(system.size(), -65.0f);
    for (size_t t = 0; t < system.size(); ++t) {
        const qint64 m = qint64(t) + lag;
        if (m >= 0 && m < qint64(mic.size()) && system[t] > floorDB)
            mic[size_t(m)] = powerSum(mic[size_t(m)], system[t] + gain);
    }
    if (ownerSolo) {
        // Pauses of at least 40 frames get 20 frames of the owner in their middle.
        qint64 pause = 0;
        for (size_t t = 0; t <= system.size(); ++t) {
            if (t < system.size() && system[t] <= floorDB) {
                ++pause;
                continue;
            }
            if (pause >= 40)
                for (qint64 i = qint64(t) - pause / 2 - 10; i < qint64(t) - pause / 2 + 10; ++i)
                    mic[size_t(i + lag)] = -15.0f;
            pause = 0;
        }
    }
    return mic;
}

NearEcho::Estimate estimateOf(double lag, float gain, double micOnly)
{
    return {lag, 10, 10, 20, gain, micOnly, 0.2};
}

} // namespace

TEST(NearEchoDetector, ARoomCopyWithTheOwnerAloneIsConfirmed)
{
    const std::vector<float> system = speechLike(30000, 1);
    const FarEcho::Track systemTrack = FarEcho::track(system, {});
    const NearEcho::Params params;

    const FarEcho::Track room = FarEcho::track(roomMicrophone(system, 5, -10.0f, true), {});
    const NearEcho::Verdict echo = NearEcho::verdict(room, systemTrack, params, 0, 0, true);
    ASSERT_TRUE(echo.estimate);
    EXPECT_DOUBLE_EQ(echo.estimate->lag, 0.1);
    EXPECT_NEAR(echo.estimate->gain, -10.0f, 0.5f);
    EXPECT_GT(echo.estimate->micOnly, 0.03);
    EXPECT_TRUE(echo.confirmed);

    // The same copy without the owner: a loop, not this room's echo.
    const FarEcho::Track loop = FarEcho::track(roomMicrophone(system, 5, -10.0f, false), {});
    const NearEcho::Verdict looped = NearEcho::verdict(loop, systemTrack, params, 0, 0, true);
    ASSERT_TRUE(looped.estimate);
    EXPECT_EQ(looped.estimate->micOnly, 0.0);
    EXPECT_FALSE(looped.confirmed);

    // The owner alone, nothing copied.
    const FarEcho::Track alone = FarEcho::track(roomMicrophone(speechLike(30000, 9, -200.0f), 0, -200.0f, true), {});
    EXPECT_EQ(NearEcho::verdict(alone, systemTrack, params, 0, 0, true), NearEcho::Verdict{});
}

TEST(NearEchoDetector, RecordingsTooShortOrTooThinGiveNoEstimate)
{
    const NearEcho::Params params;
    // 10.5 s: reference frames 40 … 525 are fewer than one window of 500.
    const std::vector<float> shortSystem = speechLike(525, 2);
    EXPECT_FALSE(NearEcho::estimate(FarEcho::track(roomMicrophone(shortSystem, 5, -10, true), {}),
                                    FarEcho::track(shortSystem, {}), params, 0, 0, true));
    // 20 s: two searched windows, fewer than the three votes needed.
    const std::vector<float> twoWindows = speechLike(1000, 3);
    const FarEcho::Track mic = FarEcho::track(roomMicrophone(twoWindows, 5, -10, true), {});
    EXPECT_FALSE(NearEcho::estimate(mic, FarEcho::track(twoWindows, {}), params, 0, 0, true));
    NearEcho::Params fewer = params;
    fewer.minVotes = 2;
    const std::optional<NearEcho::Estimate> two = NearEcho::estimate(mic, FarEcho::track(twoWindows, {}), fewer, 0, 0, true);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->windows, 2);

    // Spans whose bounds are not numbers, or lie beyond the recording, get no estimate.
    const std::vector<float> system = speechLike(30000, 1);
    const FarEcho::Track systemTrack = FarEcho::track(system, {});
    const FarEcho::Track room = FarEcho::track(roomMicrophone(system, 5, -10.0f, true), {});
    const QList<NearEcho::Verdict> verdicts = NearEcho::verdicts(
        room, systemTrack,
        {{std::nan(""), 100}, {0, std::numeric_limits<double>::infinity()}, {1e300, 2e300}, {0, 1e9}, {-1e300, 1e9}},
        params);
    ASSERT_EQ(verdicts.size(), 5);
    EXPECT_FALSE(verdicts[0].estimate);
    EXPECT_FALSE(verdicts[1].estimate);
    EXPECT_FALSE(verdicts[2].estimate);
    ASSERT_TRUE(verdicts[3].estimate);
    EXPECT_EQ(verdicts[3].estimate, verdicts[4].estimate);
    // The whole recording is confirmed and no span looks like a loop: every span is confirmed.
    for (const NearEcho::Verdict &verdict : verdicts)
        EXPECT_TRUE(verdict.confirmed);
}

TEST(NearEchoDetector, GainAllowances)
{
    struct Case {
        const char *name;
        double lag;
        float gain;
        double micOnly;
        bool confirmed;
    };
    const Case cases[] = {
        {"2 dB weaker, 0.1 s late, owner alone 4 %", 0.1, -2.0f, 0.04, false},
        {"2 dB weaker, 0.1 s late, owner alone 5 %", 0.1, -2.0f, 0.05, true},
        {"3 dB weaker, 20 ms late", 0.02, -3.0f, 0.04, true},
        {"5 dB weaker, on time", 0.0, -5.0f, 0.04, false},
        {"6 dB weaker, on time", 0.0, -6.0f, 0.04, true},
        {"6 dB louder, owner alone, 0.1 s early", -0.1, 6.0f, 0.06, true},
        {"3 dB louder, owner alone, 0.2 s early", -0.2, 3.0f, 0.5, false},
        {"far weaker but the owner alone under 3 %", 0.1, -20.0f, 0.029, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NearEcho::confirms(estimateOf(c.lag, c.gain, c.micOnly), {}), c.confirmed) << c.name;
}

TEST(NearEchoDetector, SettlingByTheLoopRule)
{
    const NearEcho::Params params;
    const NearEcho::Verdict none{};
    const NearEcho::Verdict room{estimateOf(0.1, -12, 0.15), true};
    const NearEcho::Verdict unconfirmed{estimateOf(0.1, -1, 0.15), false};
    const NearEcho::Verdict loop{estimateOf(0.04, -3, 0.005), false};
    const NearEcho::Verdict wholeConfirmed{estimateOf(0.1, -12, 0.1), true};

    EXPECT_EQ(NearEcho::settleVerdicts({none, unconfirmed, room}, wholeConfirmed, params),
              (QList<NearEcho::Verdict>{{std::nullopt, true}, {unconfirmed.estimate, true}, room}));
    EXPECT_EQ(NearEcho::settleVerdicts({none, unconfirmed}, NearEcho::Verdict{}, params),
              (QList<NearEcho::Verdict>{none, unconfirmed}));
    // Beside a loop every span needs 20 % solo speech; a confirmed whole recording does not help.
    NearEcho::Verdict strong{estimateOf(0.1, -12, 0.2), true};
    EXPECT_EQ(NearEcho::settleVerdicts({loop, room, strong, none}, wholeConfirmed, params),
              (QList<NearEcho::Verdict>{loop, {room.estimate, false}, strong, none}));
}

TEST(EchoVote, BinsScoreWithTheirNeighbours)
{
    using Votes = QMap<qint64, qint64>;
    using Winner = std::pair<qint64, qint64>;
    const auto winner = [](const Votes &votes) { return *EnvelopeMath::winningBin(votes); };
    const Votes spread{{1, 2}, {2, 2}, {3, 1}};
    const Votes apart{{1, 2}, {3, 2}};   // bin 2 got no vote and does not compete
    const Votes mirrored{{-4, 3}, {4, 3}};
    EXPECT_EQ(winner(spread), Winner(2, 5));
    EXPECT_EQ(winner(apart), Winner(1, 2));
    EXPECT_EQ(winner(mirrored), Winner(-4, 3));
    EXPECT_FALSE(EnvelopeMath::winningBin({}));
}

TEST(FarEchoVote, LagEstimateFromPeaks)
{
    const FarEcho::Params params;
    const auto peaks = [](const QList<double> &lags) {
        QList<FarEcho::WindowPeak> result;
        for (qsizetype i = 0; i < lags.size(); ++i)
            result.append({5.0 * double(i), 0.6f, lags[i]});
        return result;
    };
    // Bins 8, 9, 8 and 20: bin 8 scores 3 and wins the tie with bin 9, but 3 votes are too few.
    EXPECT_FALSE(FarEcho::estimateLag(peaks({0.50, 0.52, 0.50, 1.20}), 4, params));
    const std::optional<FarEcho::LagEstimate> six = FarEcho::estimateLag(peaks({0.50, 0.50, 0.52, 0.48, 0.54, 1.50}), 9, params);
    ASSERT_TRUE(six);
    EXPECT_EQ(*six, (FarEcho::LagEstimate{0.50, 5, 6, 9, 0.0f}));
    // At the lower edge of the range (below 0.1 + 0.06) a vote is not trusted.
    EXPECT_FALSE(FarEcho::estimateLag(peaks({0.12, 0.12, 0.12, 0.12}), 4, params));
    EXPECT_TRUE(FarEcho::estimateLag(peaks({0.16, 0.16, 0.16, 0.16}), 4, params));
    // Weak peaks do not vote.
    QList<FarEcho::WindowPeak> weak = peaks({0.5, 0.5, 0.5, 0.5});
    weak[0].corr = 0.34f;
    EXPECT_FALSE(FarEcho::estimateLag(weak, 4, params));
}

TEST(FarEchoDetector, WindowsQualifyByActivity)
{
    // 600 frames hold exactly one window of 500 frames plus the largest lag of 100.
    FarEcho::Track mic, system;
    mic.db = mic.detrended = system.db = system.detrended = std::vector<float>(600, 0.0f);
    system.active.assign(600, 1);
    mic.active.assign(600, 0);
    std::fill_n(mic.active.begin(), 149, 1);
    EXPECT_EQ(FarEcho::windowPeaks(mic, system, {}).second, 0);
    mic.active[149] = 1;
    EXPECT_EQ(FarEcho::windowPeaks(mic, system, {}).second, 1);
    // 599 frames (under 12 s) give no window at all.
    for (FarEcho::Track *track : {&mic, &system}) {
        track->db.pop_back();
        track->detrended.pop_back();
        track->active.pop_back();
    }
    EXPECT_TRUE(FarEcho::windowPeaks(mic, system, {}).first.isEmpty());
    EXPECT_FALSE(FarEcho::detect(mic, system, {}, {}));
}

TEST(FarEchoDetector, AReturnMustBeSixDecibelsQuieter)
{
    // The owner's speech returns in the system track 0.5 s later at a fixed level difference.
    const std::vector<float> mic = speechLike(20000, 4);
    const auto returned = [&](float gain) {
        std::vector<float> system(mic.size(), floorDB);
        for (size_t j = 0; j + 25 < mic.size(); ++j)
            system[j + 25] = mic[j] + gain;
        return FarEcho::track(system, {});
    };
    const FarEcho::Track micTrack = FarEcho::track(mic, {});
    const QList<FarEcho::Span> spans{{100.5, 101.9}, {0, 0}};

    EXPECT_FALSE(FarEcho::detect(micTrack, returned(-5.0f), spans, {}));
    const std::optional<FarEcho::Detection> detection = FarEcho::detect(micTrack, returned(-6.0f), spans, {});
    ASSERT_TRUE(detection);
    EXPECT_DOUBLE_EQ(detection->estimate.lag, 0.5);
    EXPECT_EQ(detection->estimate.gain, -6.0f);
    EXPECT_EQ(detection->echo.size(), 2);

    // No spans: a detection with an empty list.
    const std::optional<FarEcho::Detection> bare = FarEcho::detect(micTrack, returned(-12.0f), {}, {});
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->echo.isEmpty());

    // A span where the system is never active has no excess to judge; bounds that are not
    // numbers score nothing.
    const FarEcho::Track silentSystem = FarEcho::track(std::vector<float>(mic.size(), floorDB), {});
    EXPECT_EQ(FarEcho::scoreSpan(micTrack, silentSystem, 100, 103, 0.5, -12, {}).excess, -100.0f);
    EXPECT_EQ(FarEcho::scoreSpan(micTrack, returned(-12.0f), std::nan(""), 103, 0.5, -12, {}),
              (FarEcho::SpanScore{0.0f, 0.5, 0.0, 0.0f, false}));
    // A span far beyond the tracks is judged on what the tracks hold.
    EXPECT_TRUE(FarEcho::scoreSpan(micTrack, returned(-12.0f), 0, 1e300, 0.5, -12, {}).isEcho);
}

TEST(NearEchoFiles, UnreadableEmptyOrShortTracks)
{
    QTemporaryDir folder;
    const QString tiny = folder.filePath(u"tiny.wav"_s);
    const QString shortTrack = folder.filePath(u"short.wav"_s);
    ASSERT_TRUE(sayloom::testing::writeWav(tiny, 48000, 1, 500, [](int, qint64) { return 0.1f; }));
    ASSERT_TRUE(sayloom::testing::writeWav(shortTrack, 48000, 1, 8 * 48000,
                                           [](int, qint64 i) { return float((i / 4800) % 2) * 0.3f; }));
    const QString missing = folder.filePath(u"missing.m4a"_s);
    const QList<NearEcho::Span> spans{{0, 240}};
    EXPECT_FALSE(runSync(NearEcho::detect(missing, shortTrack, spans, {})));
    EXPECT_FALSE(runSync(NearEcho::detect(shortTrack, missing, spans, {})));
    EXPECT_FALSE(runSync(NearEcho::detect(tiny, shortTrack, spans, {})));   // an empty envelope
    EXPECT_FALSE(runSync(FarEcho::detect(missing, shortTrack, {}, {})));
    EXPECT_EQ(runSync(NearEcho::detectWhole(shortTrack, shortTrack, {})), std::optional(NearEcho::Verdict{}));
    EXPECT_EQ(runSync(NearEcho::detect(shortTrack, shortTrack, {}, {})), std::optional(QList<NearEcho::Verdict>()));
}

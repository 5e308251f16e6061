#include "capture/StreamTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace sayloom;

namespace {

constexpr int kRate = 1000;
constexpr int kFragment = 40;   // samples: the 40 ms fragments the server sends

// A source that captures from host time 0 and a server that sends each 40 ms fragment when it is
// complete; the reader takes it after a delay. Every sample holds its true capture time, so the
// test can see where the time line puts it.
struct Scenario {
    double seconds = 10;
    std::vector<double> jitter = {0.0};          // reader delays, used in turn (seconds)
    std::vector<std::pair<double, double>> stalls;       // the reader sleeps [from, to)
    std::vector<std::pair<double, double>> suspensions;  // the source is suspended [from, to)
};

struct Outcome {
    double largestError = 0;     // |placed - captured| over all samples
    double largestJump = 0;      // largest step between neighbouring placed samples beyond 1/rate
    double lostSeconds = 0;
    size_t samples = 0;
};

Outcome play(const Scenario &scenario)
{
    Outcome outcome;
    std::vector<std::pair<double, float>> placed;   // (placed time, true time)
    StreamTimeline timeline(QStringLiteral("test"), kRate, 1, [&](const float *samples, size_t frames, double start) {
        for (size_t i = 0; i < frames; ++i)
            placed.emplace_back(start + double(i) / kRate, samples[i]);
    });

    struct Arrival {
        double at;
        std::vector<float> samples;
    };
    std::vector<Arrival> arrivals;
    size_t turn = 0;
    auto inside = [](const std::vector<std::pair<double, double>> &ranges, double time) {
        return std::any_of(ranges.begin(), ranges.end(), [time](const auto &range) { return time >= range.first && time < range.second; });
    };
    const auto total = int64_t(scenario.seconds * kRate);
    for (int64_t first = 0; first + kFragment <= total; first += kFragment) {
        const double complete = double(first + kFragment) / kRate;
        if (inside(scenario.suspensions, complete))
            continue;
        double at = complete + scenario.jitter[turn++ % scenario.jitter.size()];
        bool dropped = false;
        for (const auto &[from, to] : scenario.stalls) {
            if (complete >= from && complete < to) {
                at = to;
                // The server keeps what fits its buffer; later fragments find it full.
                dropped = complete > from + StreamTimeline::kBufferSeconds;
            }
        }
        if (dropped)
            continue;
        std::vector<float> samples;
        for (int64_t n = first; n < first + kFragment; ++n)
            samples.push_back(float(double(n) / kRate));
        arrivals.push_back({at, std::move(samples)});
    }
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival &a, const Arrival &b) { return a.at < b.at; });

    // Suspend and resume events reach the reader in time order with the data.
    std::vector<double> events;
    for (const auto &[from, to] : scenario.suspensions) {
        events.push_back(from);
        events.push_back(to);
    }
    std::sort(events.begin(), events.end());
    size_t event = 0;
    for (const Arrival &arrival : arrivals) {
        while (event < events.size() && events[event] <= arrival.at) {
            timeline.sourceSuspendedOrResumed();
            ++event;
        }
        timeline.take(arrival.samples.data(), arrival.samples.size(), arrival.at);
    }
    timeline.flush();

    for (size_t i = 0; i < placed.size(); ++i) {
        outcome.largestError = std::max(outcome.largestError, std::abs(placed[i].first - double(placed[i].second)));
        if (i > 0)
            outcome.largestJump = std::max(outcome.largestJump, placed[i].first - placed[i - 1].first - 1.0 / kRate);
    }
    outcome.lostSeconds = timeline.lostSeconds();
    outcome.samples = placed.size();
    return outcome;
}

// A reader that wakes late, even by much, loses nothing the server keeps: every sample stays at
// its capture time and the time line has no hole.
TEST(StreamTimeline, ALateReaderNeverMakesAHole)
{
    struct Case {
        const char *name;
        Scenario scenario;
    };
    const std::vector<double> busy = {0.0, 0.012, 0.03, 0.004, 0.025, 0.0, 0.018, 0.009, 0.001, 0.027};
    const Case cases[] = {
        {"prompt", Scenario{10, {0.0}, {}, {}}},
        {"jittery", Scenario{10, busy, {}, {}}},
        {"the first fragments handed over as a 200 ms backlog", Scenario{10, busy, {{0.0, 0.24}}, {}}},
        {"asleep for 0.4 s", Scenario{10, busy, {{3.0, 3.4}}, {}}},
        {"asleep for 1.9 s, less than the server keeps", Scenario{10, busy, {{3.0, 4.9}}, {}}},
        {"asleep again and again", Scenario{20, busy, {{2.0, 2.5}, {6.0, 7.2}, {11.0, 11.3}, {15.0, 16.9}}, {}}},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        const Outcome outcome = play(entry.scenario);
        EXPECT_EQ(outcome.samples, size_t(entry.scenario.seconds * kRate));
        EXPECT_LT(outcome.largestJump, 1e-6);
        EXPECT_EQ(outcome.lostSeconds, 0);
        EXPECT_LE(outcome.largestError, 0.001);
    }
}

// Samples the server really lost leave a hole of their length, and what follows is placed at its
// capture time: a reader asleep for longer than the server's buffer, a suspended source (also while
// the stream settles at its start).
TEST(StreamTimeline, RealLossesLeaveHolesOfTheirLength)
{
    struct Case {
        const char *name;
        Scenario scenario;
        double lost;
    };
    const std::vector<double> busy = {0.0, 0.012, 0.03, 0.004, 0.025, 0.0, 0.018, 0.009, 0.001, 0.027};
    const Case cases[] = {
        // The server keeps 2 s from where the reader stopped; the fragment completed as it wakes
        // finds room again.
        {"asleep for 3 s: the server dropped 0.96 s", Scenario{10, busy, {{3.0, 6.0}}, {}}, 0.96},
        {"asleep for 5 s: the server dropped 2.96 s", Scenario{12, {0.0}, {{3.0, 8.0}}, {}}, 2.96},
        {"suspended for 3 s", Scenario{10, busy, {}, {{2.0, 5.0}}}, 3.0},
        {"suspended for 0.52 s", Scenario{10, {0.0}, {}, {{2.0, 2.5}}}, 0.52},
        {"suspended while settling", Scenario{10, busy, {}, {{0.1, 2.1}}}, 2.0},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        const Outcome outcome = play(entry.scenario);
        EXPECT_NEAR(outcome.lostSeconds, entry.lost, 0.001);
        EXPECT_LE(outcome.largestError, 0.001);
        EXPECT_NEAR(outcome.largestJump, entry.lost, 0.001);
    }
}

// Samples held while the stream settles are handed on when it ends, at their capture time.
TEST(StreamTimeline, AStreamThatEndsWhileSettlingHandsOnWhatItHeld)
{
    std::vector<double> starts;
    size_t frames = 0;
    StreamTimeline timeline(QStringLiteral("test"), kRate, 2, [&](const float *, size_t count, double start) {
        starts.push_back(start);
        frames += count;
    });
    const std::vector<float> fragment(size_t(kFragment) * 2, 0.5f);
    timeline.take(fragment.data(), kFragment, 5.04 + 0.1);   // 100 ms late
    timeline.take(fragment.data(), kFragment, 5.08);         // on time
    EXPECT_TRUE(starts.empty());
    timeline.flush();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_NEAR(starts[0], 5.0, 1e-9);
    EXPECT_EQ(frames, size_t(2 * kFragment));
    EXPECT_TRUE(timeline.isAnchored());
}

} // namespace

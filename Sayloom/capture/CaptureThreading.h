#pragma once

#include <atomic>
#include <functional>
#include <stop_token>

namespace sayloom {

// Queues a job to run on the application's main thread; runs it at once when there is no application.
void postToMain(std::function<void()> job);

// Sleeps for the given time; a stop request ends the wait at once. False when stopped.
bool sleepFor(double seconds, const std::stop_token &token);

// At a stop: waits while `behind` holds (the track has not reached the end moment and its stream
// is alive) for samples still on their way. The server keeps a stream's samples for at most
// `StreamTimeline::kLossBoundSeconds`, so the wait ends that long after it began, and an input
// whose last chunk (`lastArrival`, monotonic seconds, 0 before the first) is older than that has
// stalled and nothing on its way. A reader that the scheduler keeps waiting is still delivering.
void waitForTail(const std::atomic<double> &lastArrival, const std::function<bool()> &behind);

} // namespace sayloom

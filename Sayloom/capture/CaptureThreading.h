#pragma once

#include <functional>
#include <stop_token>

namespace sayloom {

// Queues a job to run on the application's main thread; runs it at once when there is no application.
void postToMain(std::function<void()> job);

// Sleeps for the given time; a stop request ends the wait at once. False when stopped.
bool sleepFor(double seconds, const std::stop_token &token);

} // namespace sayloom

#pragma once

#include <functional>
#include <stop_token>

namespace sayloom {

// Queues a job to run on the application's main thread; runs it at once when there is no application.
void postToMain(std::function<void()> job);

// Sleeps in small steps so that a stop request ends the wait quickly. False when stopped.
bool sleepFor(double seconds, const std::stop_token &token);

} // namespace sayloom

#pragma once

#include <functional>

namespace sayloom {

// The one way for any part of the application to ask to quit: the shell's quit confirmation
// when the shell runs, else the event loop simply ends.
namespace QuitRequest {

void request();
// Installed by the shell at launch (empty: back to ending the event loop).
void setHandler(std::function<void()> handler);

} // namespace QuitRequest

} // namespace sayloom

#pragma once

#include <functional>

namespace sayloom {

// The two short sounds of the shell, played through the sound server without waiting: the
// refusal cue of an action that cannot be done now, and the shutter of a screenshot (soft, at
// 0.35 of full level). A later shutter starts afresh, so quick presses each sound.
namespace ShellSounds {

enum class Sound { refusal, shutter };

void play(Sound sound);
inline void playRefusal() { play(Sound::refusal); }
inline void playShutter() { play(Sound::shutter); }

// Tests: receives every sound instead of the sound server (empty: the sound server again).
void setPlayer(std::function<void(Sound)> player);

} // namespace ShellSounds

} // namespace sayloom

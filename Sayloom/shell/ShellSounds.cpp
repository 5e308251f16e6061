#include "shell/ShellSounds.h"

#include "appstate/RecordingAlarm.h"

#include <QMutex>

#include <cmath>
#include <numbers>
#include <vector>

namespace sayloom::ShellSounds {

namespace {

QMutex playerMutex;
std::function<void(Sound)> &player()
{
    static std::function<void(Sound)> instance;
    return instance;
}

// A decaying tone: `frequency` Hz for `seconds`, starting at `level`.
std::vector<float> decayingTone(double frequency, double seconds, double level, double decayPerSecond)
{
    const int rate = RecordingAlarm::sampleRate;
    const int frames = int(rate * seconds);
    std::vector<float> samples(size_t(frames), 0.0f);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double attack = std::min(1.0, i / 96.0);
        samples[size_t(i)] = float(level * attack * std::exp(-decayPerSecond * t)
                                   * std::sin(2 * std::numbers::pi * frequency * t));
    }
    return samples;
}

} // namespace

void play(Sound sound)
{
    {
        QMutexLocker lock(&playerMutex);
        if (player()) {
            player()(sound);
            return;
        }
    }
    if (sound == Sound::shutter)
        RecordingAlarm::playSamplesThroughServer(decayingTone(2400, 0.12, 0.35 * 0.5, 40), "Sayloom: снимок экрана");
    else
        RecordingAlarm::playSamplesThroughServer(decayingTone(220, 0.25, 0.4, 14), "Sayloom: действие недоступно");
}

void setPlayer(std::function<void(Sound)> newPlayer)
{
    QMutexLocker lock(&playerMutex);
    player() = std::move(newPlayer);
}

} // namespace sayloom::ShellSounds

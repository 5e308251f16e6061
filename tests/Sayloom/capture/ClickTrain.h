#pragma once

#include "../../common/WavWriter.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace sayloom::testing {

// A train of short clicks (5 ms bursts of 2 kHz under a Hann window, every `periodSeconds`) for
// measuring where one sound lands on each track; optionally over white noise of the given peak
// level, so that every stretch of the track holds sound.
inline bool writeClickTrain(const QString &path, double seconds, double periodSeconds, double noiseLevel = 0,
                            int sampleRate = 48000)
{
    const auto clickFrames = qint64(0.005 * sampleRate);
    const auto period = qint64(periodSeconds * sampleRate);
    quint32 noise = 12345;
    return writeWav(path, sampleRate, 1, qint64(seconds * sampleRate), [=](int, qint64 index) mutable {
        noise = noise * 1664525u + 1013904223u;
        const double hiss = noiseLevel * (double(noise >> 8) / double(1u << 24) * 2 - 1);
        const qint64 offset = (index % period) - period / 2;   // the first click half a period in
        if (offset < 0 || offset >= clickFrames)
            return float(hiss);
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(offset) / double(clickFrames));
        return float(hiss + 0.8 * window * std::sin(2 * M_PI * 2000.0 * double(offset) / sampleRate));
    });
}

// The times (seconds from the track's start) of the clicks in a decoded mono track: each place
// where the level rises above a quarter of the track's peak, at its loudest sample within 20 ms.
// Clicks closer than 0.3 s count once.
inline std::vector<double> clickTimes(const std::vector<float> &mono, int sampleRate)
{
    float peak = 0;
    for (float value : mono)
        peak = std::max(peak, std::abs(value));
    std::vector<double> times;
    if (peak <= 0 || sampleRate <= 0)
        return times;
    const float threshold = peak / 4;
    const auto within = size_t(0.02 * sampleRate);
    const auto apart = size_t(0.3 * sampleRate);
    for (size_t i = 0; i < mono.size();) {
        if (std::abs(mono[i]) < threshold) {
            ++i;
            continue;
        }
        size_t loudest = i;
        for (size_t j = i; j < std::min(mono.size(), i + within); ++j)
            if (std::abs(mono[j]) > std::abs(mono[loudest]))
                loudest = j;
        times.push_back(double(loudest) / sampleRate);
        i += apart;
    }
    return times;
}

// The largest distance between matching clicks of two tracks `seconds` long (seconds): each click
// of the first track is matched with the nearest click of the second within 0.3 s. Negative when a
// click has no match, except within the first second or the last 0.1 s, where one track may begin
// a little later (the microphone's stream starts after the recording) or a click may be cut.
inline double largestClickOffset(const std::vector<double> &first, const std::vector<double> &second, double seconds)
{
    auto nearest = [](const std::vector<double> &times, double time) {
        double best = -1;
        for (double other : times)
            if (best < 0 || std::abs(other - time) < std::abs(best - time))
                best = other;
        return best;
    };
    double largest = 0;
    size_t matched = 0;
    for (const auto &[from, to] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
        for (double time : *from) {
            const double other = nearest(*to, time);
            if (other >= 0 && std::abs(other - time) <= 0.3) {
                largest = std::max(largest, std::abs(other - time));
                ++matched;
            } else if (time > 1.0 && time < seconds - 0.1) {
                return -1;
            }
        }
    }
    return matched > 0 ? largest : -1;
}

} // namespace sayloom::testing

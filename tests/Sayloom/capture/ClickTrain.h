#pragma once

#include "../../common/WavWriter.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace sayloom::testing {

// A train of short clicks (5 ms bursts of 2 kHz under a Hann window, every `periodSeconds`) for
// measuring where one sound lands on each track.
inline bool writeClickTrain(const QString &path, double seconds, double periodSeconds, int sampleRate = 48000)
{
    const auto clickFrames = qint64(0.005 * sampleRate);
    const auto period = qint64(periodSeconds * sampleRate);
    return writeWav(path, sampleRate, 1, qint64(seconds * sampleRate), [=](int, qint64 index) {
        const qint64 offset = (index % period) - period / 2;   // the first click half a period in
        if (offset < 0 || offset >= clickFrames)
            return 0.0f;
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(offset) / double(clickFrames));
        return float(0.8 * window * std::sin(2 * M_PI * 2000.0 * double(offset) / sampleRate));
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

// The largest distance between matching clicks of two tracks `seconds` long (seconds); negative
// when they do not hold the same clicks. A click within 0.1 s of either end may be cut by the
// track's edge and is left out on both.
inline double largestClickOffset(std::vector<double> first, std::vector<double> second, double seconds)
{
    auto inside = [seconds](std::vector<double> &times) {
        std::erase_if(times, [seconds](double time) { return time < 0.1 || time > seconds - 0.1; });
    };
    inside(first);
    inside(second);
    if (first.size() != second.size() || first.empty())
        return -1;
    double largest = 0;
    for (size_t i = 0; i < first.size(); ++i)
        largest = std::max(largest, std::abs(first[i] - second[i]));
    return largest;
}

} // namespace sayloom::testing

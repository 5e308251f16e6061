#pragma once

#include "audio/AudioTrackWriter.h"

#include <QString>

#include <cmath>
#include <vector>

namespace sayloom::testing {

// A quiet sine tone of the given length written as an AAC track at 48 kHz.
inline void writeToneTrack(const QString &path, int channels, double seconds)
{
    AudioTrackWriter writer(path, {48000, channels}, {48000, channels, 64000, 5});
    std::vector<float> samples(size_t(48000 * seconds) * size_t(channels));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * float(std::sin(double(i / size_t(channels)) * 0.05));
    writer.write(samples.data(), int64_t(samples.size()) / channels);
    writer.finish();
}

} // namespace sayloom::testing

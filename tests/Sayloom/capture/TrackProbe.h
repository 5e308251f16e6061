#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace sayloom::testing {

// A track decoded to mono samples at its own rate.
struct DecodedTrack {
    int sampleRate = 0;
    int channels = 0;
    long long bitRate = 0;
    QString codec;
    std::vector<float> mono;
    double seconds() const { return sampleRate > 0 ? double(mono.size()) / sampleRate : 0; }
    // Root mean square level of [from, to) seconds.
    double rms(double from, double to) const;
};

// Decodes an audio file with FFmpeg; none when it cannot be opened or holds no audio.
std::optional<DecodedTrack> decodeTrack(const QString &path);

} // namespace sayloom::testing

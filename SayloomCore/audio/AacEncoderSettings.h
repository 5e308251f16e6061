#pragma once

#include <vector>

namespace sayloom {

// The sample rates and bit rates that the AAC encoder (FFmpeg's built-in "aac") accepts, and the
// choices that follow from them. Every writer of an AAC track picks its settings through these.
struct IntegerRange {
    long long minimum = 0;
    long long maximum = 0;
    bool contains(long long value) const { return minimum <= value && value <= maximum; }
    bool operator==(const IntegerRange &) const = default;
};

struct DoubleRange {
    double minimum = 0;
    double maximum = 0;
    bool operator==(const DoubleRange &) const = default;
};

// Sample-rate ranges the AAC encoder lists (each of FFmpeg's rates is a range of one value).
std::vector<DoubleRange> aacEncoderSampleRateRanges();

// Bit-rate ranges the encoder applies for that channel count and sample rate: from 1 b/s up to
// the encoder's ceiling of 6144 bits per channel per 1024-sample frame. Empty when no encoder can
// be made for those settings.
std::vector<IntegerRange> aacEncoderBitRateRanges(int channels, double sampleRate);

// The source rate when the encoder supports it; otherwise the largest supported rate below it;
// when none lies below, the smallest supported rate; with no list at all the source rate capped
// at 48000. Ranges with a maximum of 0 are ignored.
double aacEncodeSampleRate(double sourceSampleRate, const std::vector<DoubleRange> &ranges);
double aacEncodeSampleRate(double sourceSampleRate);

// The target when a range holds it; otherwise the range bound nearest to it, the lower one on a
// tie; the target itself when there are no ranges.
long long aacEncodeBitRate(long long target, const std::vector<IntegerRange> &ranges);
long long aacEncodeBitRate(long long target, int channels, double sampleRate);

} // namespace sayloom

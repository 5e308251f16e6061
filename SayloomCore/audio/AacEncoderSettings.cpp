#include "audio/AacEncoderSettings.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace sayloom {

std::vector<DoubleRange> aacEncoderSampleRateRanges()
{
    std::vector<DoubleRange> ranges;
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec || !codec->supported_samplerates)
        return ranges;
    for (const int *rate = codec->supported_samplerates; *rate != 0; ++rate)
        ranges.push_back({double(*rate), double(*rate)});
    return ranges;
}

std::vector<IntegerRange> aacEncoderBitRateRanges(int channels, double sampleRate)
{
    if (channels < 1 || !(sampleRate > 0) || !avcodec_find_encoder(AV_CODEC_ID_AAC))
        return {};
    const long long ceiling = (long long)std::floor(6144.0 * channels / 1024.0 * sampleRate);
    if (ceiling <= 0)
        return {};
    return {IntegerRange{1, ceiling}};
}

double aacEncodeSampleRate(double sourceSampleRate, const std::vector<DoubleRange> &ranges)
{
    std::vector<DoubleRange> usable;
    for (const DoubleRange &range : ranges)
        if (range.maximum > 0)
            usable.push_back(range);
    if (usable.empty())
        return std::min(sourceSampleRate, 48000.0);
    for (const DoubleRange &range : usable)
        if (range.minimum <= sourceSampleRate && sourceSampleRate <= range.maximum)
            return sourceSampleRate;
    std::optional<double> below;
    for (const DoubleRange &range : usable)
        if (range.maximum < sourceSampleRate && (!below || range.maximum > *below))
            below = range.maximum;
    if (below)
        return *below;
    double lowest = usable.front().minimum;
    for (const DoubleRange &range : usable)
        lowest = std::min(lowest, range.minimum);
    return lowest;
}

double aacEncodeSampleRate(double sourceSampleRate)
{
    return aacEncodeSampleRate(sourceSampleRate, aacEncoderSampleRateRanges());
}

long long aacEncodeBitRate(long long target, const std::vector<IntegerRange> &ranges)
{
    if (ranges.empty())
        return target;
    for (const IntegerRange &range : ranges)
        if (range.contains(target))
            return target;
    long long best = target;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const IntegerRange &range : ranges) {
        for (long long bound : {range.minimum, range.maximum}) {
            const long long distance = bound > target ? bound - target : target - bound;
            if (distance < bestDistance || (distance == bestDistance && bound < best)) {
                best = bound;
                bestDistance = distance;
            }
        }
    }
    return best;
}

long long aacEncodeBitRate(long long target, int channels, double sampleRate)
{
    return aacEncodeBitRate(target, aacEncoderBitRateRanges(channels, sampleRate));
}

} // namespace sayloom

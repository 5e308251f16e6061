#include "live/LiveResampler.h"

#include <climits>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace sayloom {

void LiveResampler::ContextFreer::operator()(SwrContext *context) const
{
    swr_free(&context);
}

LiveResampler::LiveResampler() = default;
LiveResampler::~LiveResampler() = default;

void LiveResampler::reset()
{
    m_converter.reset();
    m_inputRate = 0;
}

std::vector<float> LiveResampler::resample(const std::vector<float> &samples, double inputRate)
{
    if (samples.empty() || !(inputRate > 0))
        return {};
    if (std::abs(inputRate - outputRate) < 0.5)
        return samples;
    const long long rounded = std::llround(inputRate);
    if (rounded <= 0 || rounded > INT_MAX || samples.size() > size_t(INT_MAX))
        return {};
    if (!m_converter || inputRate != m_inputRate) {
        m_converter.reset();
        m_inputRate = 0;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext *context = nullptr;
        const int status = swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_FLT, outputRate, &mono,
                                               AV_SAMPLE_FMT_FLT, static_cast<int>(rounded), 0, nullptr);
        if (status < 0 || !context || swr_init(context) < 0) {
            swr_free(&context);
            return {};
        }
        m_converter.reset(context);
        m_inputRate = inputRate;
    }
    const int count = static_cast<int>(samples.size());
    const int capacity = swr_get_out_samples(m_converter.get(), count) + 64;
    if (capacity <= 0)
        return {};
    std::vector<float> output(static_cast<size_t>(capacity));
    auto *out = reinterpret_cast<uint8_t *>(output.data());
    const auto *in = reinterpret_cast<const uint8_t *>(samples.data());
    const int produced = swr_convert(m_converter.get(), &out, capacity, &in, count);
    if (produced <= 0)
        return {};
    output.resize(static_cast<size_t>(produced));
    return output;
}

} // namespace sayloom

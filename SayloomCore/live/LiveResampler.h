#pragma once

#include <memory>
#include <vector>

struct SwrContext;

namespace sayloom {

// Converts one track's mono chunks to 16 kHz. The converter keeps its filter state from one chunk
// to the next (it is never flushed), so the chunks of a track are converted as one continuous
// signal; it is rebuilt when the input rate changes and dropped by `reset` at a discontinuity.
// Used only on its pipeline's executor.
class LiveResampler {
public:
    static constexpr int outputRate = 16000;

    LiveResampler();
    ~LiveResampler();
    LiveResampler(const LiveResampler &) = delete;
    LiveResampler &operator=(const LiveResampler &) = delete;

    // Samples at `inputRate` Hz in, samples at 16 kHz out. Rates within 0.5 Hz of 16 kHz pass
    // through untouched; no samples or a rate not above 0 give nothing.
    std::vector<float> resample(const std::vector<float> &samples, double inputRate);
    void reset();

    // The input rate the converter was built for; 0 without one.
    double inputRate() const { return m_inputRate; }
    bool hasConverter() const { return m_converter != nullptr; }

private:
    struct ContextFreer {
        void operator()(SwrContext *context) const;
    };
    std::unique_ptr<SwrContext, ContextFreer> m_converter;
    double m_inputRate = 0;
};

} // namespace sayloom

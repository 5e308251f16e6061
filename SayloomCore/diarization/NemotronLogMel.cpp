#include "diarization/NemotronLogMel.h"

#include "speakermodels/RadixTwoFft.h"

#include <algorithm>
#include <cmath>

namespace sayloom {

NemotronLogMel::NemotronLogMel(Shape shape, std::vector<float> window, std::vector<float> filters)
    : m_shape(shape), m_window(window.begin(), window.end()), m_filters(std::move(filters))
{
    const int n = m_shape.fftLength;
    m_fft = std::make_shared<RadixTwoFft>(n);
    m_spectrum.resize(n);
    m_power.resize(n / 2 + 1);
    // Each filter covers a few bins; the zeros around them add nothing to its sum.
    const int bins = n / 2 + 1;
    m_filterBins.assign(m_shape.melBins, {0, 0});
    for (int m = 0; m < m_shape.melBins; ++m) {
        int first = bins, last = 0;
        for (int b = 0; b < bins; ++b)
            if (m_filters[static_cast<std::size_t>(b) * m_shape.melBins + m] != 0.0f) {
                first = std::min(first, b);
                last = b + 1;
            }
        m_filterBins[m] = {std::min(first, last), last};
    }
}

void NemotronLogMel::reset()
{
    m_samples.clear();
    m_base = 0;
    m_total = 0;
    m_previous = 0.0f;
    m_nextFrame = 0;
}

void NemotronLogMel::append(const float *samples, std::size_t count)
{
    m_samples.reserve(m_samples.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        const float x = samples[i];
        m_samples.push_back(m_total == 0 && i == 0 ? x : x - m_shape.preemphasis * m_previous);
        m_previous = x;
    }
    m_total += static_cast<std::int64_t>(count);
}

void NemotronLogMel::frame(std::int64_t index, float *out)
{
    const int n = m_shape.fftLength;
    const std::int64_t first = index * m_shape.hopLength - n / 2;
    for (int i = 0; i < n; ++i) {
        const std::int64_t at = first + i;
        const double sample = at >= m_base && at < m_total ? m_samples[static_cast<std::size_t>(at - m_base)] : 0.0;
        m_spectrum[i] = sample * m_window[i];
    }
    m_fft->transform(m_spectrum);
    const int bins = n / 2 + 1;
    for (int b = 0; b < bins; ++b)
        m_power[b] = std::norm(m_spectrum[b]);
    for (int m = 0; m < m_shape.melBins; ++m) {
        double sum = 0.0;
        for (int b = m_filterBins[m].first; b < m_filterBins[m].second; ++b)
            sum += m_power[b] * m_filters[static_cast<std::size_t>(b) * m_shape.melBins + m];
        out[m] = static_cast<float>(std::log(sum + m_shape.logGuard));
    }
}

std::vector<float> NemotronLogMel::takeFrames(bool finishing)
{
    const int half = m_shape.fftLength / 2;
    // A frame is ready when the last sample of its window has arrived.
    std::int64_t end = finishing ? m_total / m_shape.hopLength
                                 : (m_total >= half ? (m_total - half) / m_shape.hopLength + 1 : 0);
    end = std::min(end, m_total / m_shape.hopLength);
    std::vector<float> frames;
    if (end > m_nextFrame) {
        frames.resize(static_cast<std::size_t>(end - m_nextFrame) * m_shape.melBins);
        for (std::int64_t f = m_nextFrame; f < end; ++f)
            frame(f, frames.data() + static_cast<std::size_t>(f - m_nextFrame) * m_shape.melBins);
        m_nextFrame = end;
    }
    // Keep only what the next frame's window still reads.
    const std::int64_t keepFrom = std::max<std::int64_t>(0, m_nextFrame * m_shape.hopLength - half);
    if (keepFrom > m_base) {
        const std::int64_t drop = std::min<std::int64_t>(keepFrom - m_base, static_cast<std::int64_t>(m_samples.size()));
        m_samples.erase(m_samples.begin(), m_samples.begin() + drop);
        m_base += drop;
    }
    return frames;
}

} // namespace sayloom

#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace sayloom {

class RadixTwoFft;

// The Nemotron diarizer's log-mel front end, fed piece by piece: pre-emphasis, frames every hop
// centred on their sample (a window of fftLength samples, zero before the stream's start), the
// power spectrum weighted by the model's window, the model's mel filters, and the natural
// logarithm with a small guard. A stream of n samples gives floor(n / hop) frames; a frame is
// ready once its window's samples have arrived, the last ones when the stream finishes (zero
// padding after its end).
class NemotronLogMel {
public:
    struct Shape {
        int fftLength = 512;
        int hopLength = 160;
        int melBins = 128;
        float preemphasis = 0.97f;
        float logGuard = 5.9604645e-08f;
    };

    // `window` holds fftLength values; `filters` is [fftLength / 2 + 1][melBins], row-major.
    NemotronLogMel(Shape shape, std::vector<float> window, std::vector<float> filters);

    const Shape &shape() const noexcept { return m_shape; }

    void reset();
    void append(const float *samples, std::size_t count);
    // The frames that became ready, melBins values each; with `finishing`, every frame left.
    std::vector<float> takeFrames(bool finishing);
    std::int64_t framesTaken() const noexcept { return m_nextFrame; }

private:
    void frame(std::int64_t index, float *out);

    Shape m_shape;
    std::vector<double> m_window;
    std::vector<float> m_filters;
    std::vector<std::pair<int, int>> m_filterBins;  // per mel bin: its first and one past its last non-zero FFT bin
    std::shared_ptr<const RadixTwoFft> m_fft;
    std::vector<std::complex<double>> m_spectrum;
    std::vector<double> m_power;

    std::vector<float> m_samples;   // pre-emphasised, from sample m_base on
    std::int64_t m_base = 0;
    std::int64_t m_total = 0;       // samples appended
    float m_previous = 0.0f;        // the last raw sample, for pre-emphasis
    std::int64_t m_nextFrame = 0;
};

} // namespace sayloom

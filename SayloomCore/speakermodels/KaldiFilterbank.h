#pragma once

#include <complex>
#include <memory>
#include <cstddef>
#include <vector>

namespace sayloom {

class RadixTwoFft;

// Log mel filterbank features computed as Kaldi's `compute-fbank` does (and torchaudio's copy of
// it): frames cut with snip-edges, DC offset removed, pre-emphasis 0.97, a Hamming or Povey window,
// zero padding to a power of two, power spectrum, triangular mel bins from 20 Hz to Nyquist, and
// the natural logarithm floored at the float epsilon. No dither and no energy coefficient.
class KaldiFilterbank {
public:
    enum class Window { hamming, povey };

    struct Options {
        int sampleRate = 16000;
        int melBins = 80;
        double frameLengthMs = 25.0;
        double frameShiftMs = 10.0;
        Window window = Window::povey;
        // Samples are multiplied by this first (speaker models are trained on 16-bit sample values,
        // so they use 32768 with samples in [-1, 1]).
        float waveformScale = 1.0f;
        // Subtract each bin's mean over all frames (what the speaker-embedding network expects).
        bool subtractMean = false;
    };

    KaldiFilterbank();
    explicit KaldiFilterbank(Options options);

    const Options &options() const noexcept { return m_options; }
    int frameLength() const noexcept { return m_frameLength; }
    int frameShift() const noexcept { return m_frameShift; }

    // Number of whole frames in `sampleCount` samples (0 when shorter than one frame).
    std::size_t frameCount(std::size_t sampleCount) const noexcept;

    // Features of the samples, frame by frame: `frameCount(count)` rows of `melBins` values.
    std::vector<float> compute(const float *samples, std::size_t count) const;

private:
    Options m_options;
    int m_frameLength = 0;
    int m_frameShift = 0;
    int m_fftSize = 0;
    std::vector<double> m_window;
    // Mel bin b covers FFT bins [m_binFirst[b], m_binFirst[b] + m_binWeights[b].size()).
    std::vector<int> m_binFirst;
    std::vector<std::vector<double>> m_binWeights;
    std::shared_ptr<const RadixTwoFft> m_fft;
};

} // namespace sayloom

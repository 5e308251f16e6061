#include "speakermodels/KaldiFilterbank.h"

#include "speakermodels/RadixTwoFft.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sayloom {

namespace {

double melScale(double frequency)
{
    return 1127.0 * std::log(1.0 + frequency / 700.0);
}

} // namespace

KaldiFilterbank::KaldiFilterbank() : KaldiFilterbank(Options{}) {}

KaldiFilterbank::KaldiFilterbank(Options options) : m_options(options)
{
    m_frameLength = static_cast<int>(m_options.sampleRate * m_options.frameLengthMs * 0.001);
    m_frameShift = static_cast<int>(m_options.sampleRate * m_options.frameShiftMs * 0.001);
    m_fftSize = 1;
    while (m_fftSize < m_frameLength)
        m_fftSize *= 2;

    m_window.resize(m_frameLength);
    const double pi = std::numbers::pi;
    for (int n = 0; n < m_frameLength; ++n) {
        const double phase = 2.0 * pi * n / (m_frameLength - 1);
        m_window[n] = m_options.window == Window::hamming ? 0.54 - 0.46 * std::cos(phase)
                                                          : std::pow(0.5 - 0.5 * std::cos(phase), 0.85);
    }

    // Triangular bins, equally spaced on the mel scale between 20 Hz and the Nyquist frequency; the
    // Nyquist FFT bin itself gets no weight.
    const int fftBins = m_fftSize / 2;
    const double binWidth = static_cast<double>(m_options.sampleRate) / m_fftSize;
    const double melLow = melScale(20.0);
    const double melHigh = melScale(0.5 * m_options.sampleRate);
    const double melDelta = (melHigh - melLow) / (m_options.melBins + 1);
    m_binFirst.assign(m_options.melBins, 0);
    m_binWeights.assign(m_options.melBins, {});
    for (int b = 0; b < m_options.melBins; ++b) {
        const double left = melLow + b * melDelta;
        const double center = melLow + (b + 1) * melDelta;
        const double right = melLow + (b + 2) * melDelta;
        int first = -1;
        std::vector<double> weights;
        for (int i = 0; i < fftBins; ++i) {
            const double mel = melScale(binWidth * i);
            const double up = (mel - left) / (center - left);
            const double down = (right - mel) / (right - center);
            const double weight = std::max(0.0, std::min(up, down));
            if (weight > 0.0) {
                if (first < 0)
                    first = i;
                weights.resize(i - first + 1, 0.0);
                weights[i - first] = weight;
            }
        }
        m_binFirst[b] = std::max(first, 0);
        m_binWeights[b] = std::move(weights);
    }
    m_fft = std::make_shared<RadixTwoFft>(m_fftSize);
}

std::size_t KaldiFilterbank::frameCount(std::size_t sampleCount) const noexcept
{
    if (m_frameLength <= 0 || m_frameShift <= 0 || sampleCount < static_cast<std::size_t>(m_frameLength))
        return 0;
    return 1 + (sampleCount - m_frameLength) / m_frameShift;
}

std::vector<float> KaldiFilterbank::compute(const float *samples, std::size_t count) const
{
    const std::size_t frames = frameCount(count);
    const int bins = m_options.melBins;
    std::vector<float> features(frames * bins);
    std::vector<double> frame(m_frameLength);
    std::vector<std::complex<double>> spectrum(m_fftSize);
    std::vector<double> power(m_fftSize / 2);
    const double floor = std::numeric_limits<float>::epsilon();
    const double scale = m_options.waveformScale;

    for (std::size_t f = 0; f < frames; ++f) {
        const float *source = samples + f * m_frameShift;
        double mean = 0.0;
        for (int n = 0; n < m_frameLength; ++n) {
            frame[n] = scale * source[n];
            mean += frame[n];
        }
        mean /= m_frameLength;
        for (int n = 0; n < m_frameLength; ++n)
            frame[n] -= mean;
        for (int n = m_frameLength - 1; n > 0; --n)
            frame[n] -= 0.97 * frame[n - 1];
        frame[0] -= 0.97 * frame[0];
        for (int n = 0; n < m_fftSize; ++n)
            spectrum[n] = n < m_frameLength ? std::complex<double>(frame[n] * m_window[n], 0.0) : 0.0;
        m_fft->transform(spectrum);
        for (int k = 0; k < m_fftSize / 2; ++k)
            power[k] = std::norm(spectrum[k]);
        float *row = features.data() + f * bins;
        for (int b = 0; b < bins; ++b) {
            const std::vector<double> &weights = m_binWeights[b];
            double energy = 0.0;
            for (std::size_t i = 0; i < weights.size(); ++i)
                energy += weights[i] * power[m_binFirst[b] + i];
            row[b] = static_cast<float>(std::log(std::max(energy, floor)));
        }
    }

    if (m_options.subtractMean && frames > 0) {
        for (int b = 0; b < bins; ++b) {
            double sum = 0.0;
            for (std::size_t f = 0; f < frames; ++f)
                sum += features[f * bins + b];
            const float mean = static_cast<float>(sum / frames);
            for (std::size_t f = 0; f < frames; ++f)
                features[f * bins + b] -= mean;
        }
    }
    return features;
}

} // namespace sayloom

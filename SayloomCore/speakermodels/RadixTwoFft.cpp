#include "speakermodels/RadixTwoFft.h"

#include <numbers>
#include <utility>

namespace sayloom {

RadixTwoFft::RadixTwoFft(int size) : m_size(size)
{
    int bits = 0;
    while ((1 << bits) < m_size)
        ++bits;
    m_bitReversed.resize(m_size);
    for (int i = 0; i < m_size; ++i) {
        int r = 0;
        for (int k = 0; k < bits; ++k)
            r |= ((i >> k) & 1) << (bits - 1 - k);
        m_bitReversed[i] = r;
    }
    m_twiddles.resize(m_size / 2);
    for (int k = 0; k < m_size / 2; ++k)
        m_twiddles[k] = std::polar(1.0, -2.0 * std::numbers::pi * k / m_size);
}

void RadixTwoFft::transform(std::vector<std::complex<double>> &data) const
{
    for (int i = 0; i < m_size; ++i) {
        const int r = m_bitReversed[i];
        if (r > i)
            std::swap(data[i], data[r]);
    }
    for (int size = 2; size <= m_size; size *= 2) {
        const int half = size / 2;
        const int step = m_size / size;
        for (int start = 0; start < m_size; start += size) {
            for (int k = 0; k < half; ++k) {
                const std::complex<double> t = m_twiddles[k * step] * data[start + k + half];
                data[start + k + half] = data[start + k] - t;
                data[start + k] += t;
            }
        }
    }
}

} // namespace sayloom

#pragma once

#include <complex>
#include <vector>

namespace sayloom {

// An in-place complex FFT of a fixed power-of-two length in double precision (iterative radix-2,
// decimation in time), for the filter-bank front ends of the speaker and diarizer networks.
class RadixTwoFft {
public:
    explicit RadixTwoFft(int size);

    int size() const noexcept { return m_size; }
    // `data` holds `size()` values: the signal in, its transform out.
    void transform(std::vector<std::complex<double>> &data) const;

private:
    int m_size = 0;
    std::vector<std::complex<double>> m_twiddles;
    std::vector<int> m_bitReversed;
};

} // namespace sayloom

#pragma once

struct ggml_context;
struct ggml_tensor;

namespace sayloom {

// A 2-D convolution as one ggml operation: every thread turns a block of output positions into
// columns (small enough to stay in cache) and multiplies them with the kernel through a
// single-threaded OpenBLAS call; bias, an optional residual and ReLU are applied on the way out.
// This keeps ggml's threads and OpenBLAS's threads from competing, and avoids ggml's im2col of
// the whole map (about 90 MB for the first ResNet stage of a 10 s window).
class BlasConvolution {
public:
    BlasConvolution(int stride, int padding, bool relu);

    // x: [width, height, in channels]; kernel: [kw, kh, in channels, out channels]; bias: [out
    // channels]; residual: null or a tensor of the result's shape added before the ReLU.
    // Result: [out width, out height, out channels].
    ggml_tensor *apply(ggml_context *context, ggml_tensor *x, ggml_tensor *kernel, ggml_tensor *bias,
                       ggml_tensor *residual) const;

    int stride() const noexcept { return m_stride; }
    int padding() const noexcept { return m_padding; }
    bool relu() const noexcept { return m_relu; }

private:
    int m_stride;
    int m_padding;
    bool m_relu;
};

} // namespace sayloom

#include "speakermodels/BlasConvolution.h"

#include <ggml.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "speakermodels/OpenBlas.h"

namespace sayloom {

namespace {

void convolve(ggml_tensor *dst, int ith, int nth, void *userdata)
{
    const auto *op = static_cast<const BlasConvolution *>(userdata);
    const ggml_tensor *x = dst->src[0];
    const ggml_tensor *kernel = dst->src[1];
    const ggml_tensor *bias = dst->src[2];
    const ggml_tensor *residual = dst->src[3];
    const int inWidth = static_cast<int>(x->ne[0]);
    const int inHeight = static_cast<int>(x->ne[1]);
    const int inChannels = static_cast<int>(x->ne[2]);
    const int kw = static_cast<int>(kernel->ne[0]);
    const int kh = static_cast<int>(kernel->ne[1]);
    const int outChannels = static_cast<int>(kernel->ne[3]);
    const int outWidth = static_cast<int>(dst->ne[0]);
    const int outHeight = static_cast<int>(dst->ne[1]);
    const int positions = outWidth * outHeight;
    const int depth = inChannels * kh * kw;
    // About 1 MB of columns per block, and at least four blocks per thread so that the threads
    // finish together.
    int block = std::clamp((262144 / depth) / 16 * 16, 64, 1024);
    const int wanted = 4 * nth;
    if (outHeight * ((outWidth + block - 1) / block) < wanted) {
        const int pieces = (wanted + outHeight - 1) / outHeight;
        block = std::max(16, (outWidth + pieces - 1) / pieces);
    }
    const int stride = op->stride();
    const int padding = op->padding();
    const float *in = static_cast<const float *>(x->data);
    const float *weights = static_cast<const float *>(kernel->data);
    const float *offsets = static_cast<const float *>(bias->data);
    const float *added = residual ? static_cast<const float *>(residual->data) : nullptr;
    float *out = static_cast<float *>(dst->data);

    // Blocks are pieces of one output row, so that a column row is a (strided) slice of one
    // input row.
    const int piecesPerRow = (outWidth + block - 1) / block;
    const int blocks = outHeight * piecesPerRow;
    thread_local std::vector<float> columns;
    columns.resize(static_cast<std::size_t>(depth) * block);
    for (int b = ith; b < blocks; b += nth) {
        const int oy = b / piecesPerRow;
        const int firstX = (b % piecesPerRow) * block;
        const int count = std::min(block, outWidth - firstX);
        const int first = oy * outWidth + firstX;
        for (int c = 0; c < inChannels; ++c) {
            const float *plane = in + static_cast<std::size_t>(c) * inHeight * inWidth;
            for (int ky = 0; ky < kh; ++ky) {
                const int iy = oy * stride - padding + ky;
                for (int kx = 0; kx < kw; ++kx) {
                    float *row = columns.data() + static_cast<std::size_t>((c * kh + ky) * kw + kx) * count;
                    if (iy < 0 || iy >= inHeight) {
                        std::fill(row, row + count, 0.0f);
                        continue;
                    }
                    const float *source = plane + static_cast<std::size_t>(iy) * inWidth;
                    const int offset = firstX * stride - padding + kx;  // input x of the block's first column
                    // Columns j with 0 <= offset + j * stride < inWidth read the input; the rest are padding.
                    const int low = offset >= 0 ? 0 : std::min(count, (-offset + stride - 1) / stride);
                    const int high = offset >= inWidth ? low : std::max(low, std::min(count, (inWidth - offset + stride - 1) / stride));
                    std::fill(row, row + low, 0.0f);
                    if (stride == 1) {
                        std::copy(source + offset + low, source + offset + high, row + low);
                    } else {
                        for (int j = low; j < high; ++j)
                            row[j] = source[offset + j * stride];
                    }
                    std::fill(row + high, row + count, 0.0f);
                }
            }
        }
        cblas_sgemm(openblas::rowMajor, openblas::noTranspose, openblas::noTranspose, outChannels, count, depth, 1.0f, weights, depth,
                    columns.data(), count, 0.0f, out + first, positions);
        for (int o = 0; o < outChannels; ++o) {
            float *values = out + static_cast<std::size_t>(o) * positions + first;
            const float offset = offsets[o];
            const float *extra = added ? added + static_cast<std::size_t>(o) * positions + first : nullptr;
            for (int j = 0; j < count; ++j) {
                float v = values[j] + offset;
                if (extra)
                    v += extra[j];
                values[j] = op->relu() && v < 0.0f ? 0.0f : v;
            }
        }
    }
}

} // namespace

BlasConvolution::BlasConvolution(int stride, int padding, bool relu)
    : m_stride(stride), m_padding(padding), m_relu(relu)
{
}

ggml_tensor *BlasConvolution::apply(ggml_context *context, ggml_tensor *x, ggml_tensor *kernel, ggml_tensor *bias,
                                    ggml_tensor *residual) const
{
    const std::int64_t outWidth = (x->ne[0] + 2 * m_padding - kernel->ne[0]) / m_stride + 1;
    const std::int64_t outHeight = (x->ne[1] + 2 * m_padding - kernel->ne[1]) / m_stride + 1;
    ggml_tensor *args[] = {x, kernel, bias, residual};
    return ggml_custom_4d(context, GGML_TYPE_F32, outWidth, outHeight, kernel->ne[3], 1, args, residual ? 4 : 3,
                          convolve, GGML_N_TASKS_MAX, const_cast<BlasConvolution *>(this));
}

} // namespace sayloom

#include "speakermodels/BidirectionalLstm.h"

#include "speakermodels/OpenBlas.h"

#include <ggml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace sayloom {

namespace {

void runOperation(ggml_tensor *dst, int ith, int nth, void *userdata)
{
    const auto *lstm = static_cast<const BidirectionalLstm *>(userdata);
    const ggml_tensor *gates = dst->src[0];
    const int frames = static_cast<int>(gates->ne[1]);
    const int sequences = static_cast<int>(gates->ne[2]);
    const long gateStride = static_cast<long>(gates->nb[1] / sizeof(float));
    const long gateSequenceStride = static_cast<long>(gates->nb[2] / sizeof(float));
    const long outputStride = static_cast<long>(dst->nb[1] / sizeof(float));
    const long outputSequenceStride = static_cast<long>(dst->nb[2] / sizeof(float));
    const int hidden = lstm->hidden();
    // One task per (sequence, direction).
    for (int task = ith; task < 2 * sequences; task += nth) {
        const int sequence = task / 2;
        const int direction = task % 2;
        lstm->run(direction,
                  static_cast<const float *>(gates->data) + sequence * gateSequenceStride + direction * 4L * hidden,
                  gateStride, frames,
                  static_cast<float *>(dst->data) + sequence * outputSequenceStride + direction * static_cast<long>(hidden),
                  outputStride);
    }
}

inline float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

} // namespace

BidirectionalLstm::BidirectionalLstm(int hidden, const float *recurrent)
    : m_hidden(hidden), m_recurrent(recurrent, recurrent + 2 * 4L * hidden * hidden)
{
}

ggml_tensor *BidirectionalLstm::apply(ggml_context *context, ggml_tensor *gates) const
{
    ggml_tensor *args[] = {gates};
    return ggml_custom_4d(context, GGML_TYPE_F32, 2L * m_hidden, gates->ne[1], gates->ne[2], 1, args, 1, runOperation,
                          static_cast<int>(std::min<std::int64_t>(2 * gates->ne[2], 64)), const_cast<BidirectionalLstm *>(this));
}

void BidirectionalLstm::run(int direction, const float *gates, long gateStride, int frames, float *output,
                            long outputStride) const
{
    const int h = m_hidden;
    const long rows = 4L * h;
    const float *weights = m_recurrent.data() + direction * rows * h;
    std::vector<float> state(h, 0.0f), cell(h, 0.0f), sums(rows);
    for (int step = 0; step < frames; ++step) {
        const int t = direction == 0 ? step : frames - 1 - step;
        std::memcpy(sums.data(), gates + t * gateStride, rows * sizeof(float));
        cblas_sgemv(openblas::rowMajor, openblas::noTranspose, static_cast<int>(rows), h, 1.0f, weights, h,
                    state.data(), 1, 1.0f, sums.data(), 1);
        float *out = output + t * outputStride;
        for (int k = 0; k < h; ++k) {
            const float input = sigmoid(sums[k]);
            const float forget = sigmoid(sums[h + k]);
            const float outputGate = sigmoid(sums[2 * h + k]);
            const float candidate = std::tanh(sums[3 * h + k]);
            cell[k] = forget * cell[k] + input * candidate;
            state[k] = outputGate * std::tanh(cell[k]);
            out[k] = state[k];
        }
    }
}

} // namespace sayloom

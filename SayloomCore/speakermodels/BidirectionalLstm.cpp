#include "speakermodels/BidirectionalLstm.h"

#include <ggml.h>

#include <cmath>
#include <cstring>

namespace sayloom {

namespace {

void runOperation(ggml_tensor *dst, int ith, int nth, void *userdata)
{
    const auto *lstm = static_cast<const BidirectionalLstm *>(userdata);
    const ggml_tensor *gates = dst->src[0];
    const int frames = static_cast<int>(gates->ne[1]);
    const long gateStride = static_cast<long>(gates->nb[1] / sizeof(float));
    const long outputStride = static_cast<long>(dst->nb[1] / sizeof(float));
    const int hidden = lstm->hidden();
    for (int direction = ith; direction < 2; direction += nth) {
        lstm->run(direction, static_cast<const float *>(gates->data) + direction * 4L * hidden, gateStride, frames,
                  static_cast<float *>(dst->data) + direction * static_cast<long>(hidden), outputStride);
    }
}

inline float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

} // namespace

BidirectionalLstm::BidirectionalLstm(int hidden, const float *recurrent) : m_hidden(hidden)
{
    const long rows = 4L * hidden;
    m_recurrentTransposed.resize(2 * rows * hidden);
    for (int d = 0; d < 2; ++d) {
        const float *source = recurrent + d * rows * hidden;
        float *target = m_recurrentTransposed.data() + d * rows * hidden;
        for (long r = 0; r < rows; ++r) {
            for (int c = 0; c < hidden; ++c)
                target[c * rows + r] = source[r * hidden + c];
        }
    }
}

ggml_tensor *BidirectionalLstm::apply(ggml_context *context, ggml_tensor *gates) const
{
    ggml_tensor *args[] = {gates};
    return ggml_custom_4d(context, GGML_TYPE_F32, 2L * m_hidden, gates->ne[1], 1, 1, args, 1, runOperation, 2,
                          const_cast<BidirectionalLstm *>(this));
}

void BidirectionalLstm::run(int direction, const float *gates, long gateStride, int frames, float *output,
                            long outputStride) const
{
    const int h = m_hidden;
    const long rows = 4L * h;
    const float *weights = m_recurrentTransposed.data() + direction * rows * h;
    std::vector<float> state(h, 0.0f), cell(h, 0.0f), sums(rows);
    for (int step = 0; step < frames; ++step) {
        const int t = direction == 0 ? step : frames - 1 - step;
        std::memcpy(sums.data(), gates + t * gateStride, rows * sizeof(float));
        for (int c = 0; c < h; ++c) {
            const float value = state[c];
            const float *column = weights + c * rows;
            for (long r = 0; r < rows; ++r)
                sums[r] += column[r] * value;
        }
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

#pragma once

#include <vector>

struct ggml_context;
struct ggml_tensor;

namespace sayloom {

// The recurrence of one bidirectional LSTM layer as a single ggml operation. The input
// projections of both directions (W_ih x + b, gates ordered i, f, o, g) are one ordinary matrix
// product in the graph; this operation runs the per-step recurrence as a plain loop, one thread
// per direction (each step one single-threaded OpenBLAS matrix-vector product), instead of
// thousands of tiny graph nodes.
class BidirectionalLstm {
public:
    // `recurrent` holds both directions' W_hh as [direction][4H rows][H columns], row-major.
    BidirectionalLstm(int hidden, const float *recurrent);

    int hidden() const noexcept { return m_hidden; }

    // gates: [8H, T, S] for S independent sequences (forward direction's 4H first); result:
    // [2H, T, S], the forward hidden state then the backward one for every frame.
    ggml_tensor *apply(ggml_context *context, ggml_tensor *gates) const;

    // The recurrence over plain arrays (what the graph operation runs for one direction).
    void run(int direction, const float *gates, long gateStride, int frames, float *output, long outputStride) const;

private:
    int m_hidden;
    std::vector<float> m_recurrent;  // [direction][4H rows][H columns]
};

} // namespace sayloom

#pragma once

struct ggml_context;
struct ggml_tensor;

namespace sayloom {

// ggml_mul_mat(a, b) for contiguous F32 matrices as one ggml operation whose threads each
// multiply a slice of b's rows through a single-threaded OpenBLAS call: a is [K, M], b is [K, N],
// the result [M, N] (row n of the result holds a's M rows dotted with b's row n).
namespace BlasMatrixProduct {
ggml_tensor *apply(ggml_context *context, ggml_tensor *a, ggml_tensor *b);
}

} // namespace sayloom

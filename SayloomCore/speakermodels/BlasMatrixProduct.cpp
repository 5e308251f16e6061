#include "speakermodels/BlasMatrixProduct.h"

#include "speakermodels/OpenBlas.h"

#include <ggml.h>

#include <algorithm>

namespace sayloom::BlasMatrixProduct {

namespace {

void multiply(ggml_tensor *dst, int ith, int nth, void *)
{
    const ggml_tensor *a = dst->src[0];
    const ggml_tensor *b = dst->src[1];
    const int k = static_cast<int>(a->ne[0]);
    const int m = static_cast<int>(a->ne[1]);
    const int n = static_cast<int>(b->ne[1]);
    // Slices of b's rows, a few per thread so that uneven threads even out.
    const int slice = std::max(1, (n + 4 * nth - 1) / (4 * nth));
    for (int first = ith * slice; first < n; first += nth * slice) {
        const int rows = std::min(slice, n - first);
        cblas_sgemm(openblas::rowMajor, openblas::noTranspose, openblas::transpose, rows, m, k, 1.0f,
                    static_cast<const float *>(b->data) + static_cast<long>(first) * k, k,
                    static_cast<const float *>(a->data), k, 0.0f, static_cast<float *>(dst->data) + static_cast<long>(first) * m, m);
    }
}

} // namespace

ggml_tensor *apply(ggml_context *context, ggml_tensor *a, ggml_tensor *b)
{
    ggml_tensor *args[] = {a, b};
    return ggml_custom_4d(context, GGML_TYPE_F32, a->ne[1], b->ne[1], 1, 1, args, 2, multiply, GGML_N_TASKS_MAX, nullptr);
}

} // namespace sayloom::BlasMatrixProduct

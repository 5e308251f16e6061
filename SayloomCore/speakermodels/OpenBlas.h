#pragma once

// The CBLAS interface of the OpenBLAS that ggml's BLAS backend links, declared here because its
// header lives in a multi-arch folder of its own. Only single-threaded calls are made: ggml's
// threads share the work, so OpenBLAS is told to run each call on the calling thread.
extern "C" {
void cblas_sgemm(int order, int transA, int transB, int m, int n, int k, float alpha, const float *a, int lda,
                 const float *b, int ldb, float beta, float *c, int ldc);
void cblas_sgemv(int order, int trans, int m, int n, float alpha, const float *a, int lda, const float *x, int incx,
                 float beta, float *y, int incy);
void openblas_set_num_threads(int threads);
}

namespace sayloom::openblas {

constexpr int rowMajor = 101;
constexpr int noTranspose = 111;
constexpr int transpose = 112;

inline void useCallingThreadOnly()
{
    openblas_set_num_threads(1);
}

} // namespace sayloom::openblas

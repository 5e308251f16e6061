#pragma once

#include <QString>

#include <cstddef>
#include <functional>

struct ggml_backend;
struct ggml_backend_sched;
struct ggml_cgraph;
struct ggml_context;
struct ggml_tensor;

namespace sayloom {

// Runs ggml graphs of one network on ggml's CPU backend. (The large matrix products are operations
// of our own that call OpenBLAS on ggml's threads: ggml's BLAS backend runs OpenBLAS's own threads
// while ggml's wait, and the two sets of threads were measured slowing each other down.) A graph is built once for an input length and kept: `prepare` builds it
// only when the length changes. Not thread-safe: one network, one caller at a time.
class GgmlGraphRunner {
public:
    GgmlGraphRunner(QString modelPath, int threads);
    ~GgmlGraphRunner();
    GgmlGraphRunner(const GgmlGraphRunner &) = delete;
    GgmlGraphRunner &operator=(const GgmlGraphRunner &) = delete;

    int threads() const noexcept { return m_threads; }

    // The context to build the graph for `key` in, or null when the graph for `key` is the one
    // already built. `build` receives the fresh context and returns the graph's output.
    void prepare(std::size_t key, const std::function<ggml_tensor *(ggml_context *)> &build);

    // Allocates the graph, lets `setInputs` fill its inputs (ggml may reuse an input's memory
    // between runs, so inputs are set before every run) and computes it.
    void compute(const std::function<void()> &setInputs);

    ggml_tensor *output() const noexcept { return m_output; }
    ggml_context *context() const noexcept { return m_context; }

private:
    void releaseGraph();

    QString m_modelPath;
    int m_threads;
    ggml_backend *m_cpu = nullptr;
    ggml_backend_sched *m_sched = nullptr;
    ggml_context *m_context = nullptr;
    ggml_cgraph *m_graph = nullptr;
    ggml_tensor *m_output = nullptr;
    std::size_t m_key = 0;
};

} // namespace sayloom

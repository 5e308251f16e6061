#include "speakermodels/GgmlGraphRunner.h"

#include "speakermodels/SpeakerModelError.h"

#include <ggml-backend.h>
#include <ggml-cpu.h>
#include <ggml.h>

#include <algorithm>

namespace sayloom {

namespace {

constexpr std::size_t graphNodes = 4096;

} // namespace

GgmlGraphRunner::GgmlGraphRunner(QString modelPath, int threads)
    : m_modelPath(std::move(modelPath)), m_threads(std::max(1, threads))
{
    m_cpu = ggml_backend_cpu_init();
    if (!m_cpu)
        throw SpeakerModelError(SpeakerModelError::Kind::computeFailed, m_modelPath);
    ggml_backend_cpu_set_n_threads(m_cpu, m_threads);
    ggml_backend_t backends[] = {m_cpu};
    m_sched = ggml_backend_sched_new(backends, nullptr, 1, graphNodes, false, false);
}

GgmlGraphRunner::~GgmlGraphRunner()
{
    releaseGraph();
    if (m_sched)
        ggml_backend_sched_free(m_sched);
    ggml_backend_free(m_cpu);
}

void GgmlGraphRunner::releaseGraph()
{
    if (m_context)
        ggml_free(m_context);
    m_context = nullptr;
    m_graph = nullptr;
    m_output = nullptr;
}

void GgmlGraphRunner::prepare(std::size_t key, const std::function<ggml_tensor *(ggml_context *)> &build)
{
    if (m_graph && key == m_key)
        return;
    releaseGraph();
    ggml_init_params params{ggml_tensor_overhead() * graphNodes + ggml_graph_overhead_custom(graphNodes, false),
                            nullptr, /*no_alloc=*/true};
    m_context = ggml_init(params);
    if (!m_context)
        throw SpeakerModelError(SpeakerModelError::Kind::computeFailed, m_modelPath);
    m_output = build(m_context);
    ggml_set_output(m_output);
    m_graph = ggml_new_graph_custom(m_context, graphNodes, false);
    ggml_build_forward_expand(m_graph, m_output);
    m_key = key;
}

void GgmlGraphRunner::compute(const std::function<void()> &setInputs)
{
    ggml_backend_sched_reset(m_sched);
    if (!ggml_backend_sched_alloc_graph(m_sched, m_graph))
        throw SpeakerModelError(SpeakerModelError::Kind::computeFailed, m_modelPath);
    setInputs();
    if (ggml_backend_sched_graph_compute(m_sched, m_graph) != GGML_STATUS_SUCCESS)
        throw SpeakerModelError(SpeakerModelError::Kind::computeFailed, m_modelPath);
}

} // namespace sayloom

#include "diarization/NemotronStreamingDiarizer.h"

#include <algorithm>
#include <cmath>

namespace sayloom {

namespace {

NemotronLogMel::Shape logMelShape(const NemotronNetwork::Sizes &s)
{
    NemotronLogMel::Shape shape;
    shape.fftLength = s.fftLength;
    shape.hopLength = s.hopLength;
    shape.melBins = s.melBins;
    shape.preemphasis = s.preemphasis;
    shape.logGuard = s.logGuard;
    return shape;
}

} // namespace

NemotronStreamingDiarizer::NemotronStreamingDiarizer(std::shared_ptr<NemotronNetwork> network)
    : m_network(std::move(network)),
      m_logMel(logMelShape(m_network->sizes()), m_network->window(), m_network->melFilters()),
      m_cache(m_network->sizes())
{
}

void NemotronStreamingDiarizer::reset()
{
    m_logMel.reset();
    m_cache.reset();
    m_pendingMel.clear();
    m_embeddings.clear();
    m_melFrames = 0;
    m_emittedFrames = 0;
}

void NemotronStreamingDiarizer::appendSamples(const float *samples, std::size_t count)
{
    m_logMel.append(samples, count);
}

void NemotronStreamingDiarizer::takeFeatures(bool finishing)
{
    const NemotronNetwork::Sizes &s = m_network->sizes();
    const std::vector<float> frames = m_logMel.takeFrames(finishing);
    m_pendingMel.insert(m_pendingMel.end(), frames.begin(), frames.end());
    m_melFrames += static_cast<std::int64_t>(frames.size() / s.melBins);
    const std::size_t group = static_cast<std::size_t>(s.melBins) * s.subsampling;
    int rows = static_cast<int>(m_pendingMel.size() / group);
    // At the end of the stream the last, incomplete group is zero-padded.
    if (finishing && m_pendingMel.size() % group != 0) {
        m_pendingMel.resize((rows + 1) * group, 0.0f);
        ++rows;
    }
    if (rows == 0)
        return;
    const std::vector<float> projected = m_network->project(m_pendingMel.data(), rows);
    m_embeddings.insert(m_embeddings.end(), projected.begin(), projected.end());
    m_pendingMel.erase(m_pendingMel.begin(), m_pendingMel.begin() + static_cast<std::ptrdiff_t>(rows * group));
}

NemotronStreamingDiarizer::ChunkResult NemotronStreamingDiarizer::runChunk(int chunkFrames, int lookahead)
{
    const NemotronNetwork::Sizes &s = m_network->sizes();
    std::vector<float> inputs = m_cache.prefix();
    const int cached = static_cast<int>(inputs.size() / s.hidden);
    inputs.insert(inputs.end(), m_embeddings.begin(),
                  m_embeddings.begin() + static_cast<std::ptrdiff_t>(chunkFrames + lookahead) * s.hidden);
    const int rows = static_cast<int>(inputs.size() / s.hidden);
    const std::vector<float> logits = m_network->logits(inputs, rows);
    m_cache.update(inputs, logits, m_network->silenceEmbedding(), chunkFrames);
    m_embeddings.erase(m_embeddings.begin(), m_embeddings.begin() + static_cast<std::ptrdiff_t>(chunkFrames) * s.hidden);

    ChunkResult result;
    // The chunk's frames, but never more than the stream's mel frames (the zero-padded tail).
    const std::int64_t available = m_melFrames - m_emittedFrames;
    result.frameCount = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(chunkFrames) * s.subsampling,
                                                                std::max<std::int64_t>(available, 0)));
    result.probabilities.resize(static_cast<std::size_t>(result.frameCount) * s.speakers);
    const std::size_t first = static_cast<std::size_t>(cached) * s.subsampling * s.speakers;
    for (std::size_t i = 0; i < result.probabilities.size(); ++i)
        result.probabilities[i] = 1.0f / (1.0f + std::exp(-logits[first + i]));
    m_emittedFrames += result.frameCount;
    return result;
}

std::vector<NemotronStreamingDiarizer::ChunkResult> NemotronStreamingDiarizer::processReadyChunks()
{
    const NemotronNetwork::Sizes &s = m_network->sizes();
    takeFeatures(false);
    std::vector<ChunkResult> results;
    while (m_embeddings.size() / s.hidden >= static_cast<std::size_t>(s.chunkLength + s.rightContext))
        results.push_back(runChunk(s.chunkLength, s.rightContext));
    return results;
}

std::vector<NemotronStreamingDiarizer::ChunkResult> NemotronStreamingDiarizer::finish()
{
    const NemotronNetwork::Sizes &s = m_network->sizes();
    std::vector<ChunkResult> results = processReadyChunks();
    takeFeatures(true);
    while (!m_embeddings.empty()) {
        const int left = static_cast<int>(m_embeddings.size() / s.hidden);
        const int chunk = std::min(s.chunkLength, left);
        results.push_back(runChunk(chunk, std::min(s.rightContext, left - chunk)));
    }
    return results;
}

} // namespace sayloom

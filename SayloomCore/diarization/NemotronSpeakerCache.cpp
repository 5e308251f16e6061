#include "diarization/NemotronSpeakerCache.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace sayloom {

namespace {

constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
constexpr float plusInfinity = std::numeric_limits<float>::infinity();

// Indices of the `count` largest of `values`; equal values keep their order (lower index first).
std::vector<int> largest(const std::vector<float> &values, int count)
{
    std::vector<int> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return values[a] > values[b]; });
    order.resize(std::min<std::size_t>(order.size(), static_cast<std::size_t>(std::max(count, 0))));
    return order;
}

} // namespace

NemotronSpeakerCache::NemotronSpeakerCache(const NemotronNetwork::Sizes &sizes) : m_sizes(sizes)
{
    const int budget = sizes.cacheLength / sizes.speakers - sizes.silenceFrames;
    m_minPositive = static_cast<int>(std::floor(budget * static_cast<double>(sizes.minPositiveRate)));
    m_strongBoosted = static_cast<int>(std::floor(budget * static_cast<double>(sizes.strongBoostRate)));
    m_weakBoosted = static_cast<int>(std::floor(budget * static_cast<double>(sizes.weakBoostRate)));
    reset();
}

void NemotronSpeakerCache::reset()
{
    m_embeds.assign(static_cast<std::size_t>(m_sizes.cacheLength) * m_sizes.hidden, 0.0f);
    m_probs.assign(static_cast<std::size_t>(m_sizes.cacheLength) * m_sizes.speakers, 0.0f);
    m_fifo.clear();
    m_cacheFrames = 0;
    m_fifoFrames = 0;
    m_compressed = false;
}

std::vector<float> NemotronSpeakerCache::prefix() const
{
    std::vector<float> rows(m_embeds.begin(), m_embeds.begin() + static_cast<std::ptrdiff_t>(m_cacheFrames) * m_sizes.hidden);
    rows.insert(rows.end(), m_fifo.begin(), m_fifo.end());
    return rows;
}

std::vector<float> NemotronSpeakerCache::scores(const std::vector<float> &probs, int frames) const
{
    const int speakers = m_sizes.speakers;
    const float threshold = m_sizes.scoreThreshold;
    std::vector<float> result(static_cast<std::size_t>(frames) * speakers);
    const float logHalf = std::log(0.5f);
    for (int f = 0; f < frames; ++f) {
        const float *p = probs.data() + static_cast<std::size_t>(f) * speakers;
        float complementSum = 0.0f;
        for (int s = 0; s < speakers; ++s)
            complementSum += std::log(std::max(1.0f - p[s], threshold));
        for (int s = 0; s < speakers; ++s) {
            const float score = std::log(std::max(p[s], threshold)) - std::log(std::max(1.0f - p[s], threshold))
                                + complementSum - logHalf;
            result[static_cast<std::size_t>(f) * speakers + s] = p[s] > 0.5f ? score : minusInfinity;
        }
    }
    // A slot with enough clearly positive frames keeps only those: its overlapped frames go.
    for (int s = 0; s < speakers; ++s) {
        int positive = 0;
        for (int f = 0; f < frames; ++f)
            positive += result[static_cast<std::size_t>(f) * speakers + s] > 0 ? 1 : 0;
        if (positive < m_minPositive)
            continue;
        for (int f = 0; f < frames; ++f) {
            float &score = result[static_cast<std::size_t>(f) * speakers + s];
            if (!(score > 0) && probs[static_cast<std::size_t>(f) * speakers + s] > 0.5f)
                score = minusInfinity;
        }
    }
    return result;
}

std::vector<int> NemotronSpeakerCache::select(const std::vector<float> &probs, int frames) const
{
    const int speakers = m_sizes.speakers;
    std::vector<float> score = scores(probs, frames);
    for (int f = m_sizes.cacheLength; f < frames; ++f)
        for (int s = 0; s < speakers; ++s)
            score[static_cast<std::size_t>(f) * speakers + s] += m_sizes.latestBoost;
    const float logHalf = std::log(0.5f);
    auto boost = [&](int count, float amount) {
        if (count <= 0)
            return;
        std::vector<float> column(frames);
        for (int s = 0; s < speakers; ++s) {
            for (int f = 0; f < frames; ++f)
                column[f] = score[static_cast<std::size_t>(f) * speakers + s];
            for (int f : largest(column, count))
                score[static_cast<std::size_t>(f) * speakers + s] += amount;
        }
    };
    boost(m_strongBoosted, -2.0f * logHalf);
    boost(m_weakBoosted, -logHalf);
    // Slot-major scores over the frames and each slot's reserved silence places.
    const int scored = frames + m_sizes.silenceFrames;
    std::vector<float> flat(static_cast<std::size_t>(scored) * speakers);
    for (int s = 0; s < speakers; ++s)
        for (int f = 0; f < scored; ++f)
            flat[static_cast<std::size_t>(s) * scored + f] =
                f < frames ? score[static_cast<std::size_t>(f) * speakers + s] : plusInfinity;
    const int sentinel = scored * speakers;
    std::vector<int> chosen = largest(flat, m_sizes.cacheLength);
    for (int &index : chosen)
        if (flat[index] == minusInfinity)
            index = sentinel;
    std::sort(chosen.begin(), chosen.end());
    std::vector<int> result;
    result.reserve(chosen.size());
    for (int index : chosen)
        result.push_back(index == sentinel ? frames : std::min(index % scored, frames));
    return result;
}

void NemotronSpeakerCache::update(const std::vector<float> &inputs, const std::vector<float> &logits,
                                  const std::vector<float> &silence, int chunkFrames)
{
    const int hidden = m_sizes.hidden;
    const int speakers = m_sizes.speakers;
    const int sub = m_sizes.subsampling;
    const int inputFrames = static_cast<int>(inputs.size() / hidden);
    // Slot probabilities at the encoder frame rate: the mean of each frame's sigmoids.
    std::vector<float> probs(static_cast<std::size_t>(inputFrames) * speakers, 0.0f);
    for (int e = 0; e < inputFrames; ++e)
        for (int s = 0; s < speakers; ++s) {
            float sum = 0.0f;
            for (int k = 0; k < sub; ++k) {
                const float logit = logits[(static_cast<std::size_t>(e) * sub + k) * speakers + s];
                sum += 1.0f / (1.0f + std::exp(-logit));
            }
            probs[static_cast<std::size_t>(e) * speakers + s] = sum / static_cast<float>(sub);
        }
    const int cacheFrames = m_cacheFrames;
    const int chunkStart = m_cacheFrames + m_fifoFrames;
    std::vector<float> fifo = m_fifo;
    fifo.insert(fifo.end(), inputs.begin() + static_cast<std::ptrdiff_t>(chunkStart) * hidden,
                inputs.begin() + static_cast<std::ptrdiff_t>(chunkStart + chunkFrames) * hidden);
    const int fifoFrames = m_fifoFrames + chunkFrames;
    int popped = 0;
    if (fifoFrames > m_sizes.fifoLength)
        popped = std::min(std::max(m_sizes.updatePeriod, fifoFrames - m_sizes.fifoLength), fifoFrames);
    if (popped > 0) {
        const int frames = cacheFrames + popped;
        std::vector<float> cacheEmbeds(m_embeds.begin(), m_embeds.begin() + static_cast<std::ptrdiff_t>(cacheFrames) * hidden);
        cacheEmbeds.insert(cacheEmbeds.end(), fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(popped) * hidden);
        // A compressed cache is out of time order: its stored probabilities are the only ones;
        // an uncompressed one holds plain frames that this step estimated again.
        std::vector<float> cacheProbs(m_compressed ? m_probs.begin() : probs.begin(),
                                      (m_compressed ? m_probs.begin() : probs.begin())
                                          + static_cast<std::ptrdiff_t>(cacheFrames) * speakers);
        cacheProbs.insert(cacheProbs.end(), probs.begin() + static_cast<std::ptrdiff_t>(cacheFrames) * speakers,
                          probs.begin() + static_cast<std::ptrdiff_t>(cacheFrames + popped) * speakers);
        fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(popped) * hidden);
        if (frames > m_sizes.cacheLength) {
            const std::vector<int> kept = select(cacheProbs, frames);
            std::vector<float> embeds(kept.size() * hidden);
            std::vector<float> keptProbs(kept.size() * speakers, 0.0f);
            for (std::size_t i = 0; i < kept.size(); ++i) {
                const int f = kept[i];
                const float *source = f < frames ? cacheEmbeds.data() + static_cast<std::size_t>(f) * hidden : silence.data();
                std::copy(source, source + hidden, embeds.begin() + static_cast<std::ptrdiff_t>(i) * hidden);
                if (f < frames)
                    std::copy(cacheProbs.begin() + static_cast<std::ptrdiff_t>(f) * speakers,
                              cacheProbs.begin() + static_cast<std::ptrdiff_t>(f + 1) * speakers,
                              keptProbs.begin() + static_cast<std::ptrdiff_t>(i) * speakers);
            }
            cacheEmbeds = std::move(embeds);
            cacheProbs = std::move(keptProbs);
            m_compressed = true;
        }
        m_cacheFrames = static_cast<int>(cacheEmbeds.size() / hidden);
        std::copy(cacheEmbeds.begin(), cacheEmbeds.end(), m_embeds.begin());
        std::copy(cacheProbs.begin(), cacheProbs.end(), m_probs.begin());
    }
    m_fifo = std::move(fifo);
    m_fifoFrames = static_cast<int>(m_fifo.size() / hidden);
}

} // namespace sayloom

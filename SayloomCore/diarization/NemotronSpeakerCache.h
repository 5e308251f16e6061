#pragma once

#include "diarization/NemotronNetwork.h"

#include <vector>

namespace sayloom {

// The streaming state of the Nemotron diarizer: the arrival-order speaker cache and the FIFO of the
// latest encoder inputs, which every chunk's input is prefixed with. When the FIFO overflows its
// oldest frames move to the cache; a cache over its length is compressed to the frames that
// speak most clearly for each slot, in slot order, with the learned silence embedding in the
// slots' reserved places.
class NemotronSpeakerCache {
public:
    explicit NemotronSpeakerCache(const NemotronNetwork::Sizes &sizes);

    void reset();
    int cacheFrames() const noexcept { return m_cacheFrames; }
    int fifoFrames() const noexcept { return m_fifoFrames; }
    // The cache's frames, then the FIFO's (rows of hidden).
    std::vector<float> prefix() const;

    // After a chunk ran: `inputs` were the prefix, then the chunk and its look-ahead; `logits`
    // the network's output for them (mel frame rate, frame-major). The chunk's first
    // `chunkFrames` frames join the FIFO.
    void update(const std::vector<float> &inputs, const std::vector<float> &logits, const std::vector<float> &silence,
                int chunkFrames);

    // The compression's choice, for `probabilities` (frames of `speakers`) of frames to keep:
    // indices into those frames, where `frames` (one past the last) names the silence embedding.
    std::vector<int> select(const std::vector<float> &probabilities, int frames) const;

private:
    std::vector<float> scores(const std::vector<float> &probabilities, int frames) const;

    const NemotronNetwork::Sizes m_sizes;
    int m_minPositive = 0;
    int m_strongBoosted = 0;
    int m_weakBoosted = 0;
    std::vector<float> m_embeds;  // cacheLength rows of hidden
    std::vector<float> m_probs;   // cacheLength rows of speakers
    std::vector<float> m_fifo;    // rows of hidden
    int m_cacheFrames = 0;
    int m_fifoFrames = 0;
    bool m_compressed = false;
};

} // namespace sayloom

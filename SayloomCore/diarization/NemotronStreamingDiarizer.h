#pragma once

#include "diarization/NemotronLogMel.h"
#include "diarization/NemotronNetwork.h"
#include "diarization/NemotronSpeakerCache.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace sayloom {

// What the Nemotron service needs of a streaming slot diarizer: slot probabilities every 0.01 s,
// frame-major, for audio appended piece by piece.
class NemotronSlotDiarizer {
public:
    struct ChunkResult {
        std::vector<float> probabilities;  // frame-major: frameCount rows of `slotCount()`
        int frameCount = 0;
    };

    virtual ~NemotronSlotDiarizer() = default;
    virtual int slotCount() const = 0;
    // Forgets everything: the next samples start a new stream at time 0.
    virtual void reset() = 0;
    // 16 kHz mono samples, buffered for the next processing step.
    virtual void appendSamples(const float *samples, std::size_t count) = 0;
    // The results of every chunk the buffered audio completes, in time order.
    virtual std::vector<ChunkResult> processReadyChunks() = 0;
    // The results of whatever is left; the stream then holds nothing more.
    virtual std::vector<ChunkResult> finish() = 0;
};

// The streaming Nemotron diarizer: 16 kHz samples in, slot probabilities every 0.01 s out. Audio
// is turned into log-mel frames, stacked and projected to encoder frames, and run in chunks of
// `chunkLength` encoder frames, each with up to `rightContext` look-ahead frames and prefixed
// with the speaker cache and the FIFO, so slots keep their speakers (in order of arrival) over
// a stream of any length. Not thread-safe.
class NemotronStreamingDiarizer : public NemotronSlotDiarizer {
public:
    // Shares a loaded network.
    explicit NemotronStreamingDiarizer(std::shared_ptr<NemotronNetwork> network);

    int slotCount() const override { return m_network->sizes().speakers; }

    void reset() override;
    void appendSamples(const float *samples, std::size_t count) override;
    std::vector<ChunkResult> processReadyChunks() override;
    std::vector<ChunkResult> finish() override;

private:
    void takeFeatures(bool finishing);
    ChunkResult runChunk(int chunkFrames, int lookahead);

    std::shared_ptr<NemotronNetwork> m_network;
    NemotronLogMel m_logMel;
    NemotronSpeakerCache m_cache;
    std::vector<float> m_pendingMel;   // mel frames not yet stacked
    std::vector<float> m_embeddings;   // encoder inputs from the current chunk's start on
    std::int64_t m_melFrames = 0;      // mel frames of the stream so far
    std::int64_t m_emittedFrames = 0;  // probability frames handed out
};

} // namespace sayloom

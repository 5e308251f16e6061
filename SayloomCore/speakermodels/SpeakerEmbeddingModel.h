#pragma once

#include "speakermodels/KaldiFilterbank.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

namespace sayloom {

class GgufModelFile;
class GgmlGraphRunner;

// The speaker-embedding network (the architecture of WeSpeaker's ResNet34 as pyannote runs it):
// 80-bin Kaldi filterbank of the 16 kHz samples, mean-normalised over time, a ResNet34 trunk,
// statistics pooling (mean and standard deviation over time) and one linear layer to the
// embedding. Loaded from one of our model files; not thread-safe.
class SpeakerEmbeddingModel {
public:
    // Loads the model file; throws `SpeakerModelError` when it is missing, damaged or of another
    // network. `threads` is the CPU thread count of every computation.
    explicit SpeakerEmbeddingModel(const QString &path, int threads = 4);
    ~SpeakerEmbeddingModel();
    SpeakerEmbeddingModel(const SpeakerEmbeddingModel &) = delete;
    SpeakerEmbeddingModel &operator=(const SpeakerEmbeddingModel &) = delete;

    static constexpr int sampleRate = 16000;
    int dimension() const noexcept { return m_dimension; }
    // The fewest samples `embed` accepts (enough frames for a standard deviation over time).
    std::size_t minimumSamples() const noexcept;
    const KaldiFilterbank &filterbank() const noexcept { return m_filterbank; }

    // The embedding of all the samples. Throws `SpeakerModelError` (inputTooShort) below
    // `minimumSamples()` and (badInput) for non-finite samples.
    std::vector<float> embed(const float *samples, std::size_t count);

    // One embedding per frame mask of a window, the network's trunk run once: each mask weights
    // the frames of the statistics pooling (masks of any length are stretched over the trunk's
    // frames by nearest neighbour, the segmentation's 589 frames included). A mask whose values
    // sum to less than `minimumActivity` (active frames, for 0/1 masks) gets an empty vector.
    std::vector<std::vector<float>> embedMasked(const float *samples, std::size_t count,
                                                const std::vector<std::vector<float>> &masks,
                                                float minimumActivity);

private:
    struct Weights;
    struct Trunk {
        int rows = 0;
        int frames = 0;
        std::vector<float> values;  // rows * frames, frame fastest
    };

    Trunk runTrunk(const float *samples, std::size_t count);
    void runTrunkChunk(const float *features, int frames, Trunk &trunk, int firstFrame);
    std::vector<float> project(const std::vector<double> &statistics) const;

    std::unique_ptr<GgufModelFile> m_file;
    std::unique_ptr<Weights> m_weights;
    std::unique_ptr<GgmlGraphRunner> m_runner;
    KaldiFilterbank m_filterbank;
    int m_melBins = 0;
    int m_dimension = 0;
};

} // namespace sayloom

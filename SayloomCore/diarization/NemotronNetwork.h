#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace sayloom {

class GgmlGraphRunner;
class GgufModelFile;

// The Nemotron 3 Diarization network on ggml, loaded from a weights folder: "ggml-model.bin" (the
// sizes, the log-mel front end, the Transformer encoder with rotary positions and the head; the
// encoder's matrices in F32 or Q8_0), "pre_encode_proj_t.bin" (the feature-stacking projection)
// and "learnable_sil_emb.bin" (the speaker cache's silence embedding). Every size comes from the
// files. One graph is kept per input length. Not thread-safe.
class NemotronNetwork {
public:
    struct Sizes {
        int melBins = 0;
        int subsampling = 0;      // mel frames per encoder frame
        int hidden = 0;           // encoder width
        int intermediate = 0;
        int layers = 0;
        int heads = 0;
        int headHidden = 0;
        int speakers = 0;
        int rotaryDims = 0;
        float ropeTheta = 0;
        // streaming, in encoder frames
        int chunkLength = 0;
        int rightContext = 0;
        int fifoLength = 0;
        int updatePeriod = 0;
        int cacheLength = 0;
        int silenceFrames = 0;
        float scoreThreshold = 0;
        float latestBoost = 0;
        float strongBoostRate = 0;
        float weakBoostRate = 0;
        float minPositiveRate = 0;
        // front end
        int sampleRate = 0;
        int hopLength = 0;
        int fftLength = 0;
        float preemphasis = 0;
        float logGuard = 0;
    };

    static inline const QString modelFileName = QStringLiteral("ggml-model.bin");
    static inline const QString projectionFileName = QStringLiteral("pre_encode_proj_t.bin");
    static inline const QString silenceFileName = QStringLiteral("learnable_sil_emb.bin");

    // Throws `SpeakerModelError` when a file is missing, damaged or of another shape.
    NemotronNetwork(const QString &folder, int threads);
    ~NemotronNetwork();
    NemotronNetwork(const NemotronNetwork &) = delete;
    NemotronNetwork &operator=(const NemotronNetwork &) = delete;

    const Sizes &sizes() const noexcept { return m_sizes; }
    const std::vector<float> &window() const noexcept { return m_window; }
    const std::vector<float> &melFilters() const noexcept { return m_melFilters; }  // [bins][mel]
    const std::vector<float> &silenceEmbedding() const noexcept { return m_silence; }

    // Stacked mel frames (rows of melBins * subsampling) to encoder inputs (rows of hidden).
    std::vector<float> project(const float *stacked, int rows) const;
    // Slot logits at the mel frame rate, frame-major: rows * subsampling frames of `speakers`.
    std::vector<float> logits(const std::vector<float> &inputs, int rows);
    // The encoder's output after its first `layers` layers and the final norm (rows of hidden).
    std::vector<float> encode(const std::vector<float> &inputs, int rows, int layers);

private:
    struct Weights;
    std::vector<float> run(const std::vector<float> &inputs, int rows, int layers, bool head);

    std::unique_ptr<GgufModelFile> m_file;
    std::unique_ptr<Weights> m_weights;
    std::unique_ptr<GgmlGraphRunner> m_runner;
    Sizes m_sizes;
    std::vector<float> m_window;
    std::vector<float> m_melFilters;
    std::vector<float> m_projection;  // [melBins * subsampling][hidden]
    std::vector<float> m_silence;
};

} // namespace sayloom

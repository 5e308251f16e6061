#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace sayloom {

class SpeakerSegmentationModel;
class SpeakerEmbeddingModel;

// The PLDA of the offline diarizer: the x-vector transform (centre, LDA, second centre, each step
// length-normalised) and the PLDA transform (mean and the diagonalising rows), read from our model
// file; psi, the across-class variances in that basis, comes from "plda-parameters.json".
class Plda {
public:
    // Throws `SpeakerModelError` when the file is not a PLDA projection of ours.
    Plda(const QString &projectionFile, std::vector<double> psi);
    int inputDimension() const noexcept { return m_input; }
    int dimension() const noexcept { return m_lda; }
    const std::vector<double> &phi() const noexcept { return m_phi; }
    // The PLDA features (first `dimension()` values) of one embedding.
    std::vector<double> features(std::span<const float> embedding) const;

private:
    int m_input = 0;
    int m_lda = 0;
    std::vector<double> m_mean1, m_lda_, m_mean2, m_mu, m_tr, m_phi;
};

// VBx (variational Bayes HMM over x-vectors without transitions), as published with pyannote:
// `features` are PLDA features (rows of `dimension` values), `phi` the across-class variances,
// `gamma` the initial responsibilities (rows of `speakers` values). Answers the responsibilities and
// the speaker priors.
struct VbxResult {
    std::vector<double> gamma; // rows of speakers
    std::vector<double> pi;
    int iterations = 0;
};
VbxResult vbx(const std::vector<double> &features, int dimension, const std::vector<double> &phi,
              std::vector<double> gamma, int speakers, double fa, double fb, int maxIterations, double epsilon);

// Agglomerative clustering with centroid linkage on Euclidean distances, merging while the closest
// two clusters are at most `threshold` apart. Answers a label 0..k-1 per row, in order of first row.
std::vector<int> centroidLinkageClusters(const std::vector<double> &rows, int dimension, double threshold);

// The offline diarizer: pyannote community-1's pipeline on our networks. Sliding 10 s windows every
// second are segmented; every local speaker is embedded without its overlapped frames; the clean
// embeddings are clustered by agglomerative clustering refined with VBx over their PLDA features;
// every local speaker is assigned to the nearest centroid (one per cluster per window); the
// clustered activities are aggregated over windows and each frame keeps as many speakers as the
// windows counted. Not thread-safe.
class OfflineDiarizer {
public:
    struct Configuration {
        double windowSeconds = 10.0;
        double stepSeconds = 1.0;
        double clusteringThreshold = 0.6;
        double fa = 0.07;
        double fb = 0.8;
        int maxIterations = 20;
        double minActiveRatio = 0.2;
        double minDurationOff = 0.0;
        int batchSize = 32;
    };
    struct Segment {
        QString speakerId;
        std::vector<float> embedding;
        float start = 0;
        float end = 0;
    };
    struct ChunkEmbedding {
        QString speakerId;
        double start = 0;
        double end = 0;
        std::vector<float> embedding;
    };
    struct Result {
        std::vector<Segment> segments;
        std::optional<std::vector<ChunkEmbedding>> chunkEmbeddings;
    };
    // (done, total) units of work.
    using Progress = std::function<void(int, int)>;

    OfflineDiarizer(const QString &segmentationFile, const QString &embeddingFile, const QString &pldaFile,
                    std::vector<double> psi, Configuration configuration, bool exposeChunkEmbeddings = true,
                    int threads = 4);
    ~OfflineDiarizer();

    Result process(std::span<const float> samples, const Progress &progress = {});

private:
    std::unique_ptr<SpeakerSegmentationModel> m_segmentation;
    std::unique_ptr<SpeakerEmbeddingModel> m_embedding;
    std::unique_ptr<Plda> m_plda;
    Configuration m_configuration;
    bool m_exposeChunkEmbeddings = true;
};

} // namespace sayloom

#pragma once

#include "diarization/DiarizedSpan.h"

#include <QString>

#include <memory>
#include <span>
#include <vector>

namespace sayloom {

class SpeakerSegmentationModel;
class SpeakerEmbeddingModel;

// The online diarizer on our speaker networks: the recording is cut into chunks; each chunk is
// segmented, every local speaker with enough active frames is embedded with its overlap-free mask
// and takes the id of the nearest speaker of the speaker database, or a new id. The database lives
// across calls until `resetSpeakers`. Not thread-safe: one caller at a time (the service's actor).
class OnlineDiarizer {
public:
    struct Configuration {
        float clusteringThreshold = 0.6f;     // cosine distance up to which a database speaker is taken
        double minSpeechDuration = 1.0;       // shorter segments are dropped
        double minEmbeddingUpdateDuration = 2.0; // speech in a chunk that updates a stored embedding
        double minSilenceGap = 0.5;           // shorter gaps of one speaker are closed
        int numSpeakers = -1;                 // not fixed
        int minActiveFrames = 10;             // a local speaker with fewer frames is not embedded
        bool debugMode = false;
        double chunkSeconds = 10.0;
        double chunkOverlapSeconds = 0.0;
    };

    // A segment of `diarize`: times in seconds and the embedding of its speaker in its chunk.
    struct Segment {
        QString speakerId;
        std::vector<float> embedding;
        float start = 0;
        float end = 0;
        float qualityScore = 1;
    };

    // Loads the two model files; throws `SpeakerModelError` when one is missing or unusable.
    OnlineDiarizer(const QString &segmentationFile, const QString &embeddingFile, Configuration configuration,
                   int threads = 4);
    ~OnlineDiarizer();

    const Configuration &configuration() const noexcept { return m_configuration; }
    int embeddingDimension() const noexcept;

    // Diarizes 16 kHz mono samples that start at `startTime` seconds.
    std::vector<Segment> diarize(std::span<const float> samples, int sampleRate = 16000, double startTime = 0);
    // Forgets every known speaker; new ids start again from the first.
    void resetSpeakers();
    int knownSpeakerCount() const noexcept { return static_cast<int>(m_speakers.size()); }

    // The embedding of all the samples (throws `SpeakerModelError` for too short or bad input).
    std::vector<float> embed(std::span<const float> samples);
    // One vector per frame mask of a window (a mask below `minimumActivity` gets an empty vector).
    std::vector<std::vector<float>> embedWindow(std::span<const float> samples,
                                                const std::vector<std::vector<float>> &masks, float minimumActivity);

    // All values finite and the Euclidean norm above 0.1.
    static bool isValidEmbedding(std::span<const float> embedding);

private:
    struct KnownSpeaker {
        QString id;
        std::vector<float> embedding;
        int updates = 1;
    };
    void diarizeChunk(std::span<const float> chunk, double chunkStart, std::vector<Segment> &segments);
    int nearestSpeaker(const std::vector<float> &embedding, const std::vector<bool> &taken, float &distance) const;

    std::unique_ptr<SpeakerSegmentationModel> m_segmentation;
    std::unique_ptr<SpeakerEmbeddingModel> m_embedding;
    Configuration m_configuration;
    std::vector<KnownSpeaker> m_speakers;
    int m_nextSpeaker = 1;
};

// Frame-run segments of one speaker's 0/1 activity: runs of active frames, gaps shorter than
// `minGap` seconds closed, then runs shorter than `minDuration` dropped. Times in seconds from
// `offset`; frame i covers [offset + i * step, offset + (i + 1) * step).
std::vector<std::pair<double, double>> activeRuns(const std::vector<float> &activity, int stride, int column,
                                                  int frames, double offset, double step, double minGap,
                                                  double minDuration);

} // namespace sayloom

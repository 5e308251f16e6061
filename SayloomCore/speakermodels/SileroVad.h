#pragma once

#include <QString>

#include <cstddef>
#include <limits>
#include <vector>

struct whisper_vad_context;

namespace sayloom {

// Silero voice activity detection on whisper.cpp's VAD (a model file in whisper.cpp's ggml
// layout, converted from Silero's ONNX weights). Takes 16 kHz mono samples; not thread-safe.
class SileroVad {
public:
    struct Options {
        float threshold = 0.5f;              // speech probability above which a chunk is speech
        int minimumSpeechMs = 250;           // shorter speech is dropped
        int minimumSilenceMs = 100;          // shorter pauses do not end a segment
        float maximumSpeechSeconds = std::numeric_limits<float>::max();  // longer segments are split
        int speechPaddingMs = 30;            // added before and after each segment
    };

    struct Segment {
        double start = 0.0;  // seconds from the first sample
        double end = 0.0;
    };

    static constexpr int sampleRate = 16000;
    static constexpr int chunkSamples = 512;  // one probability per 32 ms

    // Loads the model; throws `SpeakerModelError` when the file is missing or unusable.
    explicit SileroVad(const QString &path, int threads = 1);
    ~SileroVad();
    SileroVad(const SileroVad &) = delete;
    SileroVad &operator=(const SileroVad &) = delete;

    // Speech probability of each 512-sample chunk, the recurrent state starting afresh.
    std::vector<float> speechProbabilities(const float *samples, std::size_t count);

    // The speech segments of the samples.
    std::vector<Segment> speechSegments(const float *samples, std::size_t count, const Options &options);
    std::vector<Segment> speechSegments(const float *samples, std::size_t count)
    {
        return speechSegments(samples, count, Options{});
    }

private:
    void detect(const float *samples, std::size_t count);

    QString m_path;
    whisper_vad_context *m_context = nullptr;
};

} // namespace sayloom

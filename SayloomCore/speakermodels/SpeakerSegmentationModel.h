#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace sayloom {

class GgufModelFile;
class GgmlGraphRunner;

// The speaker segmentation network (the architecture of pyannote's segmentation-3.0): SincNet
// front end, bidirectional LSTM layers, two linear layers and a powerset classifier over a 10 s
// window of 16 kHz audio. It says, frame by frame, which of up to three local speakers talk
// (at most two at once). Loaded from one of our model files; not thread-safe.
class SpeakerSegmentationModel {
public:
    // One window's result: frame-major log-probabilities of the powerset classes.
    struct Output {
        int frameCount = 0;
        int classCount = 0;
        std::vector<float> logProbabilities;  // frameCount * classCount

        float logProbability(int frame, int powersetClass) const
        {
            return logProbabilities[static_cast<std::size_t>(frame) * classCount + powersetClass];
        }
    };

    // Loads the model file; throws `SpeakerModelError` when it is missing, damaged or of
    // another network. `threads` is the CPU thread count of every computation.
    explicit SpeakerSegmentationModel(const QString &path, int threads = 4);
    ~SpeakerSegmentationModel();
    SpeakerSegmentationModel(const SpeakerSegmentationModel &) = delete;
    SpeakerSegmentationModel &operator=(const SpeakerSegmentationModel &) = delete;

    static constexpr int sampleRate = 16000;
    // Samples the network reads per window (10 s), frames it returns (589) and their timing: frame
    // i covers [i * frameStepSeconds, i * frameStepSeconds + frameDurationSeconds) of the window.
    int windowSamples() const noexcept { return m_windowSamples; }
    int frameCount() const noexcept { return m_frameCount; }
    static constexpr double frameStepSeconds = 270.0 / sampleRate;      // 0.016875 s
    static constexpr double frameDurationSeconds = 991.0 / sampleRate;  // 0.0619375 s, the receptive field
    int speakerCount() const noexcept { return m_speakers; }
    int classCount() const noexcept { return m_classes; }

    // The speakers of each powerset class, in the classifier's order: no speaker, each speaker
    // alone, then each pair ({0}, {1}, {2}, {0,1}, {0,2}, {1,2} for three speakers and pairs).
    const std::vector<std::vector<int>> &powersetClasses() const noexcept { return m_powerset; }

    // Segments one window. Fewer than `windowSamples()` samples are padded with silence; more
    // are refused (`SpeakerModelError`, badInput), as are non-finite samples.
    Output segment(const float *samples, std::size_t count);

    // Segments several windows in one computation (faster per window: the recurrences of all
    // windows run side by side), one output per window in order.
    std::vector<Output> segment(const std::vector<std::span<const float>> &windows);

    // Frame-major speaker activity (frameCount * speakerCount values) from a powerset output:
    // hard takes each frame's most likely class and marks its speakers 1; soft sums, for each
    // speaker, the probabilities of the classes that contain it.
    std::vector<float> speakerActivity(const Output &output, bool soft = false) const;

private:
    struct Weights;

    std::unique_ptr<GgufModelFile> m_file;
    std::unique_ptr<Weights> m_weights;
    std::unique_ptr<GgmlGraphRunner> m_runner;
    int m_windowSamples = 0;
    int m_frameCount = 0;
    int m_hidden = 0;
    int m_speakers = 0;
    int m_classes = 0;
    std::vector<std::vector<int>> m_powerset;
};

} // namespace sayloom

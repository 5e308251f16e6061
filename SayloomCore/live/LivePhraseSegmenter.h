#pragma once

#include <optional>
#include <vector>

namespace sayloom {

// Cuts one track's 16 kHz mono audio into phrases: 30 ms frames are voiced when their level is
// above an adaptive noise floor; a phrase opens after a few voiced frames (with some audio before
// them), closes after half a second of silence (with a little audio after), is cut at its quietest
// moment once it reaches 12 seconds, and is handed on only with enough voiced audio in it. A value
// used by one owner only.
class LivePhraseSegmenter {
public:
    struct Params {
        double sampleRate = 16000.0;
        int frameSamples = 480;
        int startFrames = 3;
        double endSilence = 0.5;
        double maxPhrase = 12.0;
        double cutSearch = 3.0;
        double minVoiced = 0.3;
        double preRoll = 0.3;
        double postRoll = 0.2;
        float absoluteFloor = 0.004f;
        float floorRatio = 3.0f;
        double gapTolerance = 0.12;
        double noiseWindow = 4.0;

        double frameDuration() const { return frameSamples / sampleRate; }
        // A duration in frames, rounded half away from zero.
        int frames(double seconds) const;
        bool operator==(const Params &) const = default;
    };

    struct Phrase {
        double start = 0;             // seconds on the track's time axis of the first sample
        std::vector<float> samples;   // a whole number of frames
        double voiced = 0;            // seconds of voiced frames
        double end(double sampleRate = 16000.0) const { return start + double(samples.size()) / sampleRate; }
        bool operator==(const Phrase &) const = default;
    };

    LivePhraseSegmenter();   // the standard parameters
    explicit LivePhraseSegmenter(Params params);

    // Feeds samples whose first one lies at `time`; the phrases finished by them, in order. A
    // chunk more than `gapTolerance` off the expected time flushes the stream and starts anew.
    std::vector<Phrase> push(const std::vector<float> &samples, double time);
    // Closes an open phrase with everything buffered and forgets the stream.
    std::vector<Phrase> flush();

    // Read access for interim decoding.
    const Params &params() const { return m_params; }
    bool inPhrase() const { return m_inPhrase; }
    std::optional<double> origin() const { return m_origin; }
    long long firstFrame() const { return m_firstFrame; }
    long long frameCount() const { return static_cast<long long>(m_frames.size()); }
    long long phraseStartFrame() const { return m_phraseStartFrame; }
    long long phraseSerial() const { return m_phraseSerial; }
    // The time of an absolute frame index (needs an origin).
    double frameTime(long long frame) const;
    // The phrase of frames [from, to), clamped to the retained frames; none without an origin,
    // for an empty range, or with less voiced audio than `minVoiced`.
    std::optional<Phrase> makePhrase(long long from, long long to) const;

private:
    void startStream(double time);
    // Forgets the stream (origin, frames, phrase state); the noise floor and the serial stay.
    void resetStream();
    void processFrame(std::vector<float> frame, std::vector<Phrase> &out);
    void trimFrames(long long keep);
    void emit(long long from, long long to, std::vector<Phrase> &out) const;

    Params m_params;
    std::optional<double> m_origin;
    long long m_firstFrame = 0;
    std::vector<std::vector<float>> m_frames;
    std::vector<bool> m_voicedFlags;
    std::vector<float> m_rms;
    std::vector<float> m_partial;
    std::vector<float> m_recentLevels;
    long long m_recentIndex = 0;
    bool m_inPhrase = false;
    long long m_phraseStartFrame = 0;
    long long m_phraseSerial = 0;
    long long m_voicedRun = 0;
    long long m_silenceRun = 0;
};

} // namespace sayloom

#pragma once

#include "foundation/Actor.h"
#include "speech/ASREngine.h"
#include "speech/ModelFetchGate.h"
#include "speech/SpeechModelFiles.h"

#include <functional>
#include <memory>
#include <optional>

struct whisper_context;

namespace sayloom {

// The Whisper recogniser (whisper.cpp). It loads the ggml model of the wanted model identifier,
// decodes with a fixed set of options, drops segments that look invented and cleans the rest.
// Work runs on the engine's own thread, one call at a time.
class TranscriptionService : public ASREngine, private Actor {
public:
    // The decoding options handed to the recogniser for every clip.
    struct DecodingOptions {
        bool verbose = false;
        bool translate = false;                      // the task is transcription
        std::optional<QString> language;             // none when the language is "auto"
        bool detectLanguage = false;                 // on when the language is "auto"
        float temperature = 0.0f;
        float temperatureIncrementOnFallback = 0.2f;
        int temperatureFallbackCount = 5;
        int sampleLength = 224;                      // most tokens per window
        int topK = 5;
        bool usePrefillPrompt = true;
        bool skipSpecialTokens = true;
        bool withoutTimestamps = false;
        bool wordTimestamps = false;
        std::optional<float> maxInitialTimestamp;    // none: no limit on the first timestamp
        bool suppressBlank = true;
        float compressionRatioThreshold = 2.4f;
        float logProbThreshold = -1.0f;
        float firstTokenLogProbThreshold = -1.5f;
        float noSpeechThreshold = 0.6f;
        bool chunkByVoiceActivity = true;
    };
    static DecodingOptions decodingOptions(const QString &language);

    struct Configuration {
        std::function<QString()> wantedModel;                        // a Whisper model identifier
        std::function<QString()> language;                           // the language setting
        std::function<QString(const QString &identifier)> modelFile; // the identifier's ggml file
        // The Silero voice-activity model that chunks the audio into speech before decoding;
        // none (or an empty path) decodes the whole clip.
        std::function<QString()> voiceActivityModelFile;
        int threadCount = 0;                                         // 0: the library's default
        ModelFetchGate *gate = &ModelFetchGate::shared();
        // The decoding options for a language; none gives the fixed table of `decodingOptions`.
        // Benchmarks set it to run a peer's options on the same input.
        std::function<DecodingOptions(const QString &language)> decoding;

        // The settings (`AppSettings::whisperModel`, `AppSettings::language`), read at each use,
        // and the model files of `models`.
        static Configuration fromAppSettings(std::shared_ptr<SpeechModelFiles> models = {});
    };

    // A segment as the recogniser gives it, before the quality gate and the guards.
    struct DecodedSegment {
        float start = 0;    // seconds from the start of the clip
        float end = 0;
        QString text;
        double averageLogProbability = 0;
        double compressionRatio = 0;
        double noSpeechProbability = 0;
    };
    // No-speech probability below 0.6, compression ratio at most 2.4, average log probability at
    // least -1.2; a value that is not a number fails.
    static bool passesQualityGate(const DecodedSegment &segment);
    // The gate and the guards over decoded segments, times moved by `offsetSeconds`.
    static QList<TranscriptSegment> acceptedSegments(const QList<DecodedSegment> &decoded, double offsetSeconds = 0);
    // UTF-8 length over zlib-compressed length, as Whisper measures repetition.
    static double compressionRatio(const QString &text);

    TranscriptionService();   // configured from the settings
    explicit TranscriptionService(Configuration configuration);
    ~TranscriptionService() override;

    QCoro::Task<> prepare(TranscriptionProgressHandler progress = {}) override;
    QCoro::Task<QList<TranscriptSegment>> transcribe(QString file, std::optional<QString> language = std::nullopt,
                                                     TranscriptionProgressHandler progress = {},
                                                     CancellationToken token = {}) override;

    // Recognises 16 kHz mono samples; times from the start of the samples.
    QCoro::Task<QList<TranscriptSegment>> decode(std::vector<float> samples,
                                                 std::optional<QString> language = std::nullopt,
                                                 TranscriptionProgressHandler progress = {},
                                                 CancellationToken token = {});

    // The identifier of the loaded model; empty before the first load.
    QCoro::Task<std::optional<QString>> loadedModel();
    // How many clips went to the recogniser; silent clips never do.
    int decodedClipCount() const { return m_decodedClipCount.load(); }
    // How many segments the recogniser gave for the last clip, before the quality gate and guards.
    int lastRecognisedSegmentCount() const { return m_lastRecognisedSegmentCount.load(); }

protected:
    QCoro::Task<bool> prepareSilently() override;
    QCoro::Task<std::shared_ptr<const std::vector<float>>> readSamples(QString file, CancellationToken token) override;
    QCoro::Task<QList<TranscriptSegment>> recognizeClip(SampleClip clip, std::optional<QString> language,
                                                        CancellationToken token) override;

private:
    QCoro::Task<bool> load(TranscriptionProgressHandler progress);
    QCoro::Task<std::shared_ptr<whisper_context>> loadOnWorker(QString file);
    QCoro::Task<QList<TranscriptSegment>> decodeClip(SampleClip clip, std::optional<QString> language,
                                                     TranscriptionProgressHandler progress,
                                                     CancellationToken token, double offsetSeconds);
    QList<TranscriptSegment> decodeNow(const SampleClip &clip, const QString &language,
                                       const TranscriptionProgressHandler &progress,
                                       const CancellationToken &token, double offsetSeconds);

    Configuration m_configuration;
    // Touched only on the engine's thread, and only together.
    std::shared_ptr<whisper_context> m_whisperPipeline;
    std::optional<QString> m_loadedModel;
    std::atomic<int> m_decodedClipCount{0};
    std::atomic<int> m_lastRecognisedSegmentCount{0};
};

} // namespace sayloom

#pragma once

#include "foundation/Actor.h"
#include "speech/ASREngine.h"
#include "speech/ModelFetchGate.h"
#include "settings/SettingEnumerations.h"
#include "speech/SpeechModelFiles.h"
#include "speech/TokenSegmenter.h"

#include <functional>
#include <memory>
#include <optional>

struct parakeet_context;

namespace sayloom {

// The Parakeet TDT recogniser (whisper.cpp's parakeet). It picks the Parakeet model to load (Ultra
// falls back to an installed v3 while Ultra is missing), fetches a missing model, and cuts each
// recognised stretch into segments at pauses and sentence ends. Work runs on the engine's own
// thread, one call at a time.
class ParakeetTranscriptionService : public ASREngine, private Actor {
public:
    struct Configuration {
        std::function<ParakeetModel()> selectedModel;   // the Parakeet model setting
        std::function<QString()> language;              // the language setting
        std::shared_ptr<SpeechModelFiles> models = SpeechModelFiles::standard();
        // Where the model line goes ("[model] расшифровка: …"); the recording lifecycle log
        // unless given.
        std::function<void(const QString &line)> logLine;
        int threadCount = 0;                            // 0: the library's default
        ModelFetchGate *gate = &ModelFetchGate::shared();

        // The settings (`AppSettings::parakeetModel`, `AppSettings::language`), read at each use,
        // and the model files of `models`.
        static Configuration fromAppSettings(std::shared_ptr<SpeechModelFiles> models = {});
    };

    static constexpr qsizetype shortestClip = 4960;     // samples (0.31 s)

    // The model transcription uses: the selected one, except that a missing Ultra gives way to an
    // installed v3.
    static ParakeetModel effectiveModel(ParakeetModel selected, const std::function<bool(ParakeetModel)> &isInstalled);
    // The line written when a model is loaded.
    static QString modelLogLine(ParakeetModel effective, ParakeetModel selected);
    // The language hint for a language text: none for "auto" and for a code the recogniser does not
    // know. (The ggml Parakeet models detect the language themselves and take no hint.)
    static std::optional<QString> languageHint(const QString &language);

    // Segments of one recognised clip: cut by the token timings, cleaned, kept inside the clip's
    // own `clipDuration` seconds, guarded; times in file time.
    static QList<TranscriptSegment> segmentsFromResult(const QList<TokenSegmenter::Token> &tokens,
                                                       const QString &text, double resultDuration,
                                                       double clipDuration, double offset);

    // A Parakeet model file loaded without a decoding state (each recognition makes its own).
    // Throws `GgmlModelFileError` or `TranscriptionError` for a file that is no usable model.
    static std::shared_ptr<parakeet_context> loadContext(const QString &file);

    // What the recogniser heard in `length` 16 kHz mono samples, decoded with a decoding state of
    // its own that is freed afterwards: the text and the timed tokens (seconds from the first
    // sample). Throws `TranscriptionError` when recognition fails, `CancellationError` when the
    // token is cancelled.
    struct Recognition {
        QString text;
        QList<TokenSegmenter::Token> tokens;
    };
    static Recognition recognizeWithFreshState(parakeet_context *context, const float *samples, int length,
                                               int threadCount, const CancellationToken &token);

    ParakeetTranscriptionService();   // configured from the settings
    explicit ParakeetTranscriptionService(Configuration configuration);
    ~ParakeetTranscriptionService() override;

    QCoro::Task<> prepare(TranscriptionProgressHandler progress = {}) override;
    QCoro::Task<QList<TranscriptSegment>> transcribe(QString file, std::optional<QString> language = std::nullopt,
                                                     TranscriptionProgressHandler progress = {},
                                                     CancellationToken token = {}) override;

    // Recognises a clip of 16 kHz mono samples that starts `offset` seconds into its file.
    QCoro::Task<QList<TranscriptSegment>> recognize(std::vector<float> samples, double offset,
                                                    std::optional<QString> language = std::nullopt,
                                                    CancellationToken token = {});

    QCoro::Task<std::optional<ParakeetModel>> loadedModel();
    // How many clips went to the recogniser, and the length of the last one in samples.
    int recognizedClipCount() const { return m_recognizedClipCount.load(); }
    qsizetype lastClipLength() const { return m_lastClipLength.load(); }

protected:
    QCoro::Task<bool> prepareSilently() override;
    QCoro::Task<std::shared_ptr<const std::vector<float>>> readSamples(QString file, CancellationToken token) override;
    QCoro::Task<QList<TranscriptSegment>> recognizeClip(SampleClip clip, std::optional<QString> language,
                                                        CancellationToken token) override;

private:
    QCoro::Task<bool> load(TranscriptionProgressHandler progress);
    QCoro::Task<std::shared_ptr<parakeet_context>> fetchAndLoad(ParakeetModel model,
                                                                TranscriptionProgressHandler progress);
    QList<TranscriptSegment> recognizeNow(const SampleClip &clip, const CancellationToken &token);

    Configuration m_configuration;
    // Touched only on the engine's thread, and only together.
    std::shared_ptr<parakeet_context> m_asr;
    std::optional<ParakeetModel> m_loadedModel;
    std::atomic<int> m_recognizedClipCount{0};
    std::atomic<qsizetype> m_lastClipLength{0};
};

} // namespace sayloom

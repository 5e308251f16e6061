#pragma once

#include "settings/SettingEnumerations.h"
#include "speech/ASREngine.h"
#include "speech/ParakeetTranscriptionService.h"
#include "speech/TranscriptionService.h"

#include <QMutex>

#include <functional>
#include <memory>

namespace sayloom {

// Every caller reaches the two recognisers through a router, which hands each call to the engine
// that the engine setting names at that moment. An engine is created at the first call that
// chooses it and kept for the router's life, with whatever model it has loaded, also after the
// setting moves on to the other one.
class TranscriptionRouter {
public:
    // How the router chooses and makes its engines; the defaults read the settings.
    struct Configuration {
        std::function<TranscriptionEngine()> engineChoice;
        std::function<std::unique_ptr<TranscriptionService>()> makeWhisper;
        std::function<std::unique_ptr<ParakeetTranscriptionService>()> makeParakeet;

        // `AppSettings::transcriptionEngine` (with its environment override "SAYLOOM_ENGINE"), and
        // engines configured from the settings over the model files of `models`.
        static Configuration fromAppSettings(std::shared_ptr<SpeechModelFiles> models = {});
    };

    TranscriptionRouter();
    explicit TranscriptionRouter(Configuration configuration);
    ~TranscriptionRouter();

    TranscriptionRouter(const TranscriptionRouter &) = delete;
    TranscriptionRouter &operator=(const TranscriptionRouter &) = delete;

    // The engine for this call, chosen by the setting read now.
    ASREngine &engine();

    // The engine operations, forwarded unchanged to `engine()`.
    QCoro::Task<> prepare(TranscriptionProgressHandler progress = {});
    QCoro::Task<QList<TranscriptSegment>> transcribe(QString file, std::optional<QString> language = std::nullopt,
                                                     TranscriptionProgressHandler progress = {},
                                                     CancellationToken token = {});
    QCoro::Task<QList<QList<TranscriptSegment>>> transcribeTurns(QString file, QList<SpeechTurn> turns,
                                                                 std::optional<QString> language = std::nullopt,
                                                                 double padding = 0,
                                                                 FractionProgressHandler progress = {},
                                                                 CancellationToken token = {});

    // The engines created so far (none before the first call that chose each).
    TranscriptionService *whisper() const;
    ParakeetTranscriptionService *parakeet() const;

private:
    Configuration m_configuration;
    mutable QMutex m_mutex;
    std::unique_ptr<TranscriptionService> m_whisper;
    std::unique_ptr<ParakeetTranscriptionService> m_parakeet;
};

} // namespace sayloom

#include "speech/TranscriptionRouter.h"

#include "settings/AppSettings.h"

namespace sayloom {

TranscriptionRouter::Configuration TranscriptionRouter::Configuration::fromAppSettings(
    std::shared_ptr<SpeechModelFiles> models)
{
    if (!models)
        models = SpeechModelFiles::standard();
    Configuration c;
    c.engineChoice = [] { return AppSettings::transcriptionEngine(); };
    c.makeWhisper = [models] {
        return std::make_unique<TranscriptionService>(TranscriptionService::Configuration::fromAppSettings(models));
    };
    c.makeParakeet = [models] {
        return std::make_unique<ParakeetTranscriptionService>(
            ParakeetTranscriptionService::Configuration::fromAppSettings(models));
    };
    return c;
}

TranscriptionRouter::TranscriptionRouter() : TranscriptionRouter(Configuration::fromAppSettings())
{
}

TranscriptionRouter::TranscriptionRouter(Configuration configuration) : m_configuration(std::move(configuration))
{
}

TranscriptionRouter::~TranscriptionRouter() = default;

ASREngine &TranscriptionRouter::engine()
{
    const TranscriptionEngine choice = m_configuration.engineChoice();
    QMutexLocker lock(&m_mutex);
    if (choice == TranscriptionEngine::parakeet) {
        if (!m_parakeet)
            m_parakeet = m_configuration.makeParakeet();
        return *m_parakeet;
    }
    if (!m_whisper)
        m_whisper = m_configuration.makeWhisper();
    return *m_whisper;
}

TranscriptionService *TranscriptionRouter::whisper() const
{
    QMutexLocker lock(&m_mutex);
    return m_whisper.get();
}

ParakeetTranscriptionService *TranscriptionRouter::parakeet() const
{
    QMutexLocker lock(&m_mutex);
    return m_parakeet.get();
}

QCoro::Task<> TranscriptionRouter::prepare(TranscriptionProgressHandler progress)
{
    ASREngine &chosen = engine();
    co_await chosen.prepare(progress);
}

QCoro::Task<QList<TranscriptSegment>> TranscriptionRouter::transcribe(QString file, std::optional<QString> language,
                                                                      TranscriptionProgressHandler progress,
                                                                      CancellationToken token)
{
    ASREngine &chosen = engine();
    co_return co_await chosen.transcribe(file, language, progress, token);
}

QCoro::Task<QList<QList<TranscriptSegment>>> TranscriptionRouter::transcribeTurns(
    QString file, QList<SpeechTurn> turns, std::optional<QString> language, double padding,
    FractionProgressHandler progress, CancellationToken token)
{
    ASREngine &chosen = engine();
    co_return co_await chosen.transcribeTurns(file, turns, language, padding, progress, token);
}

} // namespace sayloom

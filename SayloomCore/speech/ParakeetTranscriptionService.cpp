#include "speech/ParakeetTranscriptionService.h"

#include "audio/AudioFileReader.h"
#include "speech/ASRGuards.h"
#include "speech/GgmlModelFile.h"
#include "speech/SpeechLibraryLog.h"
#include "speech/TranscriptionError.h"
#include "settings/AppSettings.h"
#include "storage/LifecycleLog.h"

#include <parakeet.h>

#include <QFile>

#include <algorithm>

namespace sayloom {

namespace {

const QString modelLinePrefix = QStringLiteral("[model] ");

// Parakeet token times count mel frames of one hop each.
constexpr double secondsPerFrame = static_cast<double>(PARAKEET_HOP_LENGTH) / PARAKEET_SAMPLE_RATE;

bool shouldStop(void *data)
{
    return static_cast<const CancellationToken *>(data)->isCancelled();
}

struct StateFreer {
    void operator()(parakeet_state *state) const { parakeet_free_state(state); }
};

} // namespace

std::shared_ptr<parakeet_context> ParakeetTranscriptionService::loadContext(const QString &file)
{
    SpeechLibraryLog::install();
    GgmlModelFile::checkHeader(file, GgmlModelFile::Kind::parakeet);
    parakeet_context_params parameters = parakeet_context_default_params();
    parameters.use_gpu = false;
    const QByteArray path = QFile::encodeName(file);
    // Every recognition makes its own decoding state, so the context is loaded without one.
    parakeet_context *context = parakeet_init_from_file_with_params_no_state(path.constData(), parameters);
    if (!context)
        throw TranscriptionError::modelDamaged(file);
    return std::shared_ptr<parakeet_context>(context, parakeet_free);
}

ParakeetTranscriptionService::Recognition ParakeetTranscriptionService::recognizeWithFreshState(
    parakeet_context *context, const float *samples, int length, int threadCount, const CancellationToken &token)
{
    std::unique_ptr<parakeet_state, StateFreer> state(parakeet_init_state(context));
    if (!state)
        throw TranscriptionError::recognitionFailed(QStringLiteral("Parakeet"), -1);
    parakeet_full_params parameters = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
    if (threadCount > 0)
        parameters.n_threads = threadCount;
    parameters.abort_callback = shouldStop;
    parameters.abort_callback_user_data = const_cast<CancellationToken *>(&token);

    const int status = parakeet_full_with_state(context, state.get(), parameters, samples, length);
    token.throwIfCancelled();
    if (status != 0)
        throw TranscriptionError::recognitionFailed(QStringLiteral("Parakeet"), status);

    Recognition result;
    const int segmentCount = parakeet_full_n_segments_from_state(state.get());
    for (int i = 0; i < segmentCount; ++i) {
        result.text += QString::fromUtf8(parakeet_full_get_segment_text_from_state(state.get(), i));
        const int tokenCount = parakeet_full_n_tokens_from_state(state.get(), i);
        for (int t = 0; t < tokenCount; ++t) {
            const parakeet_token_data data = parakeet_full_get_token_data_from_state(state.get(), i, t);
            TokenSegmenter::Token token;
            token.text = QString::fromUtf8(parakeet_full_get_token_text_from_state(context, state.get(), i, t));
            token.id = data.id;
            token.start = static_cast<double>(data.t0) * secondsPerFrame;
            token.end = static_cast<double>(data.t1) * secondsPerFrame;
            token.confidence = data.p;
            result.tokens.append(token);
        }
    }
    return result;
}

ParakeetModel ParakeetTranscriptionService::effectiveModel(ParakeetModel selected,
                                                           const std::function<bool(ParakeetModel)> &isInstalled)
{
    if (selected == ParakeetModel::v3)
        return ParakeetModel::v3;
    if (isInstalled(ParakeetModel::ultra))
        return ParakeetModel::ultra;
    if (isInstalled(ParakeetModel::v3))
        return ParakeetModel::v3;
    return ParakeetModel::ultra;
}

QString ParakeetTranscriptionService::modelLogLine(ParakeetModel effective, ParakeetModel selected)
{
    QString line = modelLinePrefix + QStringLiteral("расшифровка: ") + SpeechModelFiles::displayName(effective);
    if (effective != selected)
        line += QStringLiteral(" (ждём ") + SpeechModelFiles::displayName(selected) + QStringLiteral(" — ещё не скачана)");
    return line;
}

std::optional<QString> ParakeetTranscriptionService::languageHint(const QString &language)
{
    // The languages of Parakeet TDT 0.6b v3.
    static const QStringList known{
        QStringLiteral("bg"), QStringLiteral("hr"), QStringLiteral("cs"), QStringLiteral("da"), QStringLiteral("nl"),
        QStringLiteral("en"), QStringLiteral("et"), QStringLiteral("fi"), QStringLiteral("fr"), QStringLiteral("de"),
        QStringLiteral("el"), QStringLiteral("hu"), QStringLiteral("it"), QStringLiteral("lv"), QStringLiteral("lt"),
        QStringLiteral("mt"), QStringLiteral("pl"), QStringLiteral("pt"), QStringLiteral("ro"), QStringLiteral("sk"),
        QStringLiteral("sl"), QStringLiteral("es"), QStringLiteral("sv"), QStringLiteral("ru"), QStringLiteral("uk"),
    };
    if (language == QLatin1String("auto") || !known.contains(language))
        return std::nullopt;
    return language;
}

QList<TranscriptSegment> ParakeetTranscriptionService::segmentsFromResult(const QList<TokenSegmenter::Token> &tokens,
                                                                          const QString &text,
                                                                          double resultDuration,
                                                                          double clipDuration, double offset)
{
    const std::optional<QList<TokenSegmenter::Token>> timed = tokens;
    const QList<TranscriptSegment> cut =
        TokenSegmenter::segment(timed, text, std::min(clipDuration, resultDuration), offset);
    QList<TranscriptSegment> segments;
    for (const TranscriptSegment &segment : cut) {
        const QString cleaned = ASRGuards::clean(segment.text);
        if (cleaned.isEmpty() || ASRGuards::isHallucination(cleaned))
            continue;
        // No segment runs into the zeros that lengthened a short clip.
        segments.append({segment.start, std::min(offset + clipDuration, segment.end), cleaned});
    }
    return segments;
}

ParakeetTranscriptionService::Configuration ParakeetTranscriptionService::Configuration::fromAppSettings(
    std::shared_ptr<SpeechModelFiles> models)
{
    Configuration c;
    c.selectedModel = [] { return AppSettings::parakeetModel(); };
    c.language = [] { return AppSettings::language(); };
    if (models)
        c.models = std::move(models);
    return c;
}

ParakeetTranscriptionService::ParakeetTranscriptionService()
    : ParakeetTranscriptionService(Configuration::fromAppSettings())
{
}

ParakeetTranscriptionService::ParakeetTranscriptionService(Configuration configuration)
    : Actor(QStringLiteral("ParakeetTranscriptionService")), m_configuration(std::move(configuration))
{
    if (!m_configuration.models)
        m_configuration.models = SpeechModelFiles::standard();
    if (!m_configuration.logLine)
        m_configuration.logLine = [](const QString &line) { LifecycleLog::log(line); };
}

ParakeetTranscriptionService::~ParakeetTranscriptionService()
{
    stopAndWait();
}

QCoro::Task<std::optional<ParakeetModel>> ParakeetTranscriptionService::loadedModel()
{
    auto read = [this] { return m_loadedModel; };
    co_return co_await run(read);
}

QCoro::Task<> ParakeetTranscriptionService::prepare(TranscriptionProgressHandler progress)
{
    co_await load(progress);
}

QCoro::Task<bool> ParakeetTranscriptionService::prepareSilently()
{
    TranscriptionProgressHandler silent;
    co_return co_await load(silent);
}

QCoro::Task<bool> ParakeetTranscriptionService::load(TranscriptionProgressHandler progress)
{
    const std::shared_ptr<SpeechModelFiles> models = m_configuration.models;
    const ParakeetModel selected = m_configuration.selectedModel();
    const std::function<bool(ParakeetModel)> isInstalled = [models](ParakeetModel m) {
        return models->isParakeetInstalled(m);
    };
    const ParakeetModel effective = effectiveModel(selected, isInstalled);
    auto isReady = [this, effective] { return m_asr != nullptr && m_loadedModel == effective; };
    const bool ready = co_await run(isReady);
    if (ready)
        co_return true;

    if (progress)
        progress(TranscriptionUpdate::loadingModel());
    // Every load takes the gate, the fallback to an installed v3 too: a deletion or installation of
    // that model, which holds the gate, must never swap its files out under the loader.
    auto body = [this, effective, progress] { return fetchAndLoad(effective, progress); };
    std::shared_ptr<parakeet_context> recogniser = co_await m_configuration.gate->withLock(body);

    auto store = [this, recogniser, effective] {
        m_asr = recogniser;   // the recogniser stored before releases its model here
        m_loadedModel = effective;
    };
    co_await run(store);
    m_configuration.logLine(modelLogLine(effective, selected));
    co_return true;
}

QCoro::Task<std::shared_ptr<parakeet_context>> ParakeetTranscriptionService::fetchAndLoad(
    ParakeetModel model, TranscriptionProgressHandler progress)
{
    const std::shared_ptr<SpeechModelFiles> models = m_configuration.models;
    if (!models->isParakeetInstalled(model)) {
        FractionProgressHandler forward;
        if (progress)
            forward = [progress](double fraction) { progress(TranscriptionUpdate::progress(fraction)); };
        co_await models->fetchParakeet(model, forward);
    }
    const QString file = models->parakeetModelFile(model);
    if (progress)
        progress(TranscriptionUpdate::progress(0.0));
    auto job = [file] { return loadContext(file); };
    std::shared_ptr<parakeet_context> context = co_await run(job);
    if (progress)
        progress(TranscriptionUpdate::progress(1.0));
    co_return context;
}

QCoro::Task<std::shared_ptr<const std::vector<float>>> ParakeetTranscriptionService::readSamples(
    QString file, CancellationToken token)
{
    auto job = [file](const CancellationToken &jobToken) {
        return std::make_shared<const std::vector<float>>(AudioFileReader::readMonoSamples(file, jobToken));
    };
    co_return co_await run(token, job);
}

QCoro::Task<QList<TranscriptSegment>> ParakeetTranscriptionService::transcribe(QString file,
                                                                               std::optional<QString> language,
                                                                               TranscriptionProgressHandler progress,
                                                                               CancellationToken token)
{
    const bool loaded = co_await load(progress);
    if (!loaded)
        co_return QList<TranscriptSegment>();
    if (progress)
        progress(TranscriptionUpdate::converting());
    std::shared_ptr<const std::vector<float>> samples = co_await readSamples(file, token);
    if (progress)
        progress(TranscriptionUpdate::progress(0.5));
    SampleClip clip{samples, 0, samples->size()};
    QList<TranscriptSegment> segments = co_await recognizeClip(clip, language, token);
    if (progress)
        progress(TranscriptionUpdate::progress(1.0));
    co_return segments;
}

QCoro::Task<QList<TranscriptSegment>> ParakeetTranscriptionService::recognize(std::vector<float> samples,
                                                                              double offset,
                                                                              std::optional<QString> language,
                                                                              CancellationToken token)
{
    Q_UNUSED(language);
    auto shared = std::make_shared<const std::vector<float>>(std::move(samples));
    SampleClip clip{shared, 0, shared->size()};
    auto job = [this, clip, offset](const CancellationToken &jobToken) {
        QList<TranscriptSegment> segments = recognizeNow(clip, jobToken);
        for (TranscriptSegment &segment : segments) {
            segment.start += offset;
            segment.end += offset;
        }
        return segments;
    };
    co_return co_await run(token, job);
}

QCoro::Task<QList<TranscriptSegment>> ParakeetTranscriptionService::recognizeClip(SampleClip clip,
                                                                                  std::optional<QString> language,
                                                                                  CancellationToken token)
{
    // The ggml Parakeet models detect the language themselves: the language (argument or
    // setting) gives no hint they could take, so it changes nothing here.
    Q_UNUSED(language);
    auto job = [this, clip](const CancellationToken &jobToken) { return recognizeNow(clip, jobToken); };
    co_return co_await run(token, job);
}

QList<TranscriptSegment> ParakeetTranscriptionService::recognizeNow(const SampleClip &clip,
                                                                    const CancellationToken &token)
{
    if (!m_asr)
        return {};
    const std::span<const float> view = clip.view();
    if (ASRGuards::isSilent(view))
        return {};

    const double offset = clip.offsetSeconds();
    const double clipDuration = static_cast<double>(view.size()) / sampleRate;
    std::vector<float> lengthened;
    const float *data = view.data();
    auto length = static_cast<qsizetype>(view.size());
    if (length < shortestClip) {
        lengthened.assign(view.begin(), view.end());
        lengthened.resize(static_cast<size_t>(shortestClip), 0.0f);
        data = lengthened.data();
        length = shortestClip;
    }

    ++m_recognizedClipCount;
    m_lastClipLength = length;
    const Recognition recognition =
        recognizeWithFreshState(m_asr.get(), data, static_cast<int>(length), m_configuration.threadCount, token);
    const double resultDuration = static_cast<double>(length) / sampleRate;
    return segmentsFromResult(recognition.tokens, recognition.text, resultDuration, clipDuration, offset);
}

} // namespace sayloom

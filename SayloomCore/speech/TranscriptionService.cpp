#include "speech/TranscriptionService.h"

#include "audio/AudioFileReader.h"
#include "speech/ASRGuards.h"
#include "speech/GgmlModelFile.h"
#include "speech/SpeechLibraryLog.h"
#include "speech/TranscriptionError.h"
#include "settings/AppSettings.h"

#include <whisper.h>

#include <QFile>

#include <zlib.h>

#include <cmath>

namespace sayloom {

namespace {

struct DecodeCallbacks {
    const TranscriptionProgressHandler *progress = nullptr;
    const CancellationToken *token = nullptr;
};

void reportWindow(whisper_context *, whisper_state *, int percent, void *data)
{
    const auto *callbacks = static_cast<const DecodeCallbacks *>(data);
    if (callbacks->progress && *callbacks->progress)
        (*callbacks->progress)(TranscriptionUpdate::progress(std::clamp(percent, 0, 100) / 100.0));
}

bool shouldStop(void *data)
{
    const auto *callbacks = static_cast<const DecodeCallbacks *>(data);
    return callbacks->token && callbacks->token->isCancelled();
}

std::shared_ptr<whisper_context> loadWhisperContext(const QString &file)
{
    SpeechLibraryLog::install();
    GgmlModelFile::checkHeader(file, GgmlModelFile::Kind::whisper);
    whisper_context_params parameters = whisper_context_default_params();
    parameters.use_gpu = false;
    const QByteArray path = QFile::encodeName(file);
    whisper_context *context = whisper_init_from_file_with_params(path.constData(), parameters);
    if (!context)
        throw TranscriptionError::modelDamaged(file);
    return std::shared_ptr<whisper_context>(context, whisper_free);
}

} // namespace

TranscriptionService::DecodingOptions TranscriptionService::decodingOptions(const QString &language)
{
    DecodingOptions options;
    const bool automatic = language == QLatin1String("auto");
    options.detectLanguage = automatic;
    if (!automatic)
        options.language = language;
    return options;
}

bool TranscriptionService::passesQualityGate(const DecodedSegment &segment)
{
    // Written so that a value that is not a number fails each test.
    return segment.noSpeechProbability < 0.6 && segment.compressionRatio <= 2.4
        && segment.averageLogProbability >= -1.2;
}

QList<TranscriptSegment> TranscriptionService::acceptedSegments(const QList<DecodedSegment> &decoded,
                                                                double offsetSeconds)
{
    QList<TranscriptSegment> segments;
    for (const DecodedSegment &segment : decoded) {
        if (!passesQualityGate(segment))
            continue;
        const QString text = ASRGuards::clean(segment.text);
        if (text.isEmpty() || ASRGuards::isHallucination(text))
            continue;
        segments.append({static_cast<double>(segment.start) + offsetSeconds,
                         static_cast<double>(segment.end) + offsetSeconds, text});
    }
    return segments;
}

double TranscriptionService::compressionRatio(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return 0;
    uLongf compressedSize = compressBound(static_cast<uLong>(bytes.size()));
    QByteArray compressed(static_cast<qsizetype>(compressedSize), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(compressed.data()), &compressedSize,
                  reinterpret_cast<const Bytef *>(bytes.constData()), static_cast<uLong>(bytes.size()),
                  Z_DEFAULT_COMPRESSION)
            != Z_OK
        || compressedSize == 0)
        return std::nan("");
    return static_cast<double>(bytes.size()) / static_cast<double>(compressedSize);
}

TranscriptionService::Configuration TranscriptionService::Configuration::fromAppSettings(
    std::shared_ptr<SpeechModelFiles> models)
{
    if (!models)
        models = SpeechModelFiles::standard();
    Configuration c;
    c.wantedModel = [] { return AppSettings::whisperModel(); };
    c.language = [] { return AppSettings::language(); };
    c.modelFile = [models](const QString &identifier) { return models->whisperModelFile(identifier); };
    c.voiceActivityModelFile = [models] { return models->voiceActivityModelFile(); };
    return c;
}

TranscriptionService::TranscriptionService() : TranscriptionService(Configuration::fromAppSettings())
{
}

TranscriptionService::TranscriptionService(Configuration configuration)
    : Actor(QStringLiteral("TranscriptionService")), m_configuration(std::move(configuration))
{
}

TranscriptionService::~TranscriptionService()
{
    stopAndWait();
}

QCoro::Task<std::optional<QString>> TranscriptionService::loadedModel()
{
    auto read = [this] { return m_loadedModel; };
    co_return co_await run(read);
}

QCoro::Task<> TranscriptionService::prepare(TranscriptionProgressHandler progress)
{
    co_await load(progress);
}

QCoro::Task<bool> TranscriptionService::prepareSilently()
{
    TranscriptionProgressHandler silent;
    co_return co_await load(silent);
}

QCoro::Task<bool> TranscriptionService::load(TranscriptionProgressHandler progress)
{
    const QString wanted = m_configuration.wantedModel();
    auto isReady = [this, wanted] { return m_whisperPipeline != nullptr && m_loadedModel == wanted; };
    const bool ready = co_await run(isReady);
    if (ready)
        co_return true;

    if (progress)
        progress(TranscriptionUpdate::loadingModel());
    const QString file = m_configuration.modelFile(wanted);
    auto body = [this, file] { return loadOnWorker(file); };
    std::shared_ptr<whisper_context> pipeline = co_await m_configuration.gate->withLock(body);

    auto store = [this, pipeline, wanted] {
        m_whisperPipeline = pipeline;
        m_loadedModel = wanted;
    };
    co_await run(store);
    co_return true;
}

QCoro::Task<std::shared_ptr<whisper_context>> TranscriptionService::loadOnWorker(QString file)
{
    auto job = [file] { return loadWhisperContext(file); };
    co_return co_await run(job);
}

QCoro::Task<std::shared_ptr<const std::vector<float>>> TranscriptionService::readSamples(QString file,
                                                                                       CancellationToken token)
{
    auto job = [file](const CancellationToken &jobToken) {
        return std::make_shared<const std::vector<float>>(AudioFileReader::readMonoSamples(file, jobToken));
    };
    co_return co_await run(token, job);
}

QCoro::Task<QList<TranscriptSegment>> TranscriptionService::transcribe(QString file, std::optional<QString> language,
                                                                       TranscriptionProgressHandler progress,
                                                                       CancellationToken token)
{
    const bool loaded = co_await load(progress);
    if (!loaded)
        co_return QList<TranscriptSegment>();
    if (progress)
        progress(TranscriptionUpdate::converting());
    std::shared_ptr<const std::vector<float>> samples = co_await readSamples(file, token);
    SampleClip clip{samples, 0, samples->size()};
    co_return co_await decodeClip(clip, language, progress, token, 0.0);
}

QCoro::Task<QList<TranscriptSegment>> TranscriptionService::recognizeClip(SampleClip clip,
                                                                          std::optional<QString> language,
                                                                          CancellationToken token)
{
    TranscriptionProgressHandler ignored;
    co_return co_await decodeClip(clip, language, ignored, token, clip.offsetSeconds());
}

QCoro::Task<QList<TranscriptSegment>> TranscriptionService::decode(std::vector<float> samples,
                                                                   std::optional<QString> language,
                                                                   TranscriptionProgressHandler progress,
                                                                   CancellationToken token)
{
    auto shared = std::make_shared<const std::vector<float>>(std::move(samples));
    SampleClip clip{shared, 0, shared->size()};
    co_return co_await decodeClip(clip, language, progress, token, 0.0);
}

QCoro::Task<QList<TranscriptSegment>> TranscriptionService::decodeClip(SampleClip clip,
                                                                       std::optional<QString> language,
                                                                       TranscriptionProgressHandler progress,
                                                                       CancellationToken token,
                                                                       double offsetSeconds)
{
    const QString effectiveLanguage = language ? *language : m_configuration.language();
    auto job = [this, clip, effectiveLanguage, progress, offsetSeconds](const CancellationToken &jobToken) {
        return decodeNow(clip, effectiveLanguage, progress, jobToken, offsetSeconds);
    };
    co_return co_await run(token, job);
}

QList<TranscriptSegment> TranscriptionService::decodeNow(const SampleClip &clip, const QString &language,
                                                         const TranscriptionProgressHandler &progress,
                                                         const CancellationToken &token, double offsetSeconds)
{
    if (!m_whisperPipeline)
        return {};
    const std::span<const float> samples = clip.view();
    if (ASRGuards::isSilent(samples))
        return {};

    const DecodingOptions options =
        m_configuration.decoding ? m_configuration.decoding(language) : decodingOptions(language);
    whisper_full_params parameters = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    if (m_configuration.threadCount > 0)
        parameters.n_threads = m_configuration.threadCount;
    parameters.print_progress = options.verbose;
    parameters.print_realtime = false;
    parameters.print_special = !options.skipSpecialTokens;
    parameters.print_timestamps = false;
    parameters.translate = options.translate;
    parameters.no_timestamps = options.withoutTimestamps;
    parameters.token_timestamps = options.wordTimestamps;
    parameters.temperature = options.temperature;
    // whisper.cpp falls back until the temperature passes 1.0: five steps of 0.2, as the table has.
    parameters.temperature_inc = options.temperatureIncrementOnFallback;
    parameters.greedy.best_of = options.topK;
    parameters.suppress_blank = options.suppressBlank;
    parameters.max_initial_ts = options.maxInitialTimestamp.value_or(0.0f);
    parameters.entropy_thold = options.compressionRatioThreshold;
    parameters.logprob_thold = options.logProbThreshold;
    parameters.no_speech_thold = options.noSpeechThreshold;
    // whisper.cpp detects the language when it is given none ("auto"); its own detect flag would
    // stop after the detection without transcribing.
    const QByteArray languageCode = options.language ? options.language->toUtf8() : QByteArrayLiteral("auto");
    parameters.language = languageCode.constData();
    parameters.detect_language = false;
    const QByteArray voiceModel = m_configuration.voiceActivityModelFile
        ? QFile::encodeName(m_configuration.voiceActivityModelFile())
        : QByteArray();
    parameters.vad = options.chunkByVoiceActivity && !voiceModel.isEmpty();
    parameters.vad_model_path = parameters.vad ? voiceModel.constData() : nullptr;

    DecodeCallbacks callbacks{&progress, &token};
    parameters.progress_callback = reportWindow;
    parameters.progress_callback_user_data = &callbacks;
    parameters.abort_callback = shouldStop;
    parameters.abort_callback_user_data = &callbacks;

    whisper_context *context = m_whisperPipeline.get();
    ++m_decodedClipCount;
    const int status = whisper_full(context, parameters, samples.data(), static_cast<int>(samples.size()));
    token.throwIfCancelled();
    if (status != 0)
        throw TranscriptionError::recognitionFailed(QStringLiteral("Whisper"), status);

    const whisper_token endOfText = whisper_token_eot(context);
    QList<DecodedSegment> decoded;
    const int count = whisper_full_n_segments(context);
    m_lastRecognisedSegmentCount = count;
    for (int i = 0; i < count; ++i) {
        DecodedSegment segment;
        // whisper.cpp counts segment times in hundredths of a second.
        segment.start = static_cast<float>(whisper_full_get_segment_t0(context, i)) / 100.0f;
        segment.end = static_cast<float>(whisper_full_get_segment_t1(context, i)) / 100.0f;
        segment.text = QString::fromUtf8(whisper_full_get_segment_text(context, i));
        segment.noSpeechProbability = whisper_full_get_segment_no_speech_prob(context, i);
        double sum = 0;
        int textTokens = 0;
        const int tokens = whisper_full_n_tokens(context, i);
        for (int t = 0; t < tokens; ++t) {
            const whisper_token_data data = whisper_full_get_token_data(context, i, t);
            if (data.id >= endOfText)
                continue;
            sum += data.plog;
            ++textTokens;
        }
        segment.averageLogProbability = textTokens > 0 ? sum / textTokens : std::nan("");
        segment.compressionRatio = compressionRatio(segment.text);
        decoded.append(segment);
    }
    return acceptedSegments(decoded, offsetSeconds);
}

} // namespace sayloom

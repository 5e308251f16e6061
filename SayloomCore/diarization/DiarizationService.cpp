#include "diarization/DiarizationService.h"

#include "audio/AudioFileReader.h"
#include "diarization/BundledModels.h"
#include "diarization/NemotronSpans.h"
#include "diarization/OnlineDiarizer.h"
#include "foundation/Log.h"
#include "models/LifecycleLogSink.h"
#include "models/MirrorModelDownloader.h"
#include "settings/AppSettings.h"
#include "speech/ModelFetchGate.h"

#include <cmath>

namespace sayloom {

namespace {

OnlineDiarizer::Configuration serviceConfiguration()
{
    OnlineDiarizer::Configuration configuration;
    configuration.clusteringThreshold = 0.6f;
    configuration.minSpeechDuration = 1.0;
    configuration.minEmbeddingUpdateDuration = 2.0;
    configuration.minSilenceGap = 0.5;
    configuration.numSpeakers = -1;
    configuration.minActiveFrames = 10;
    configuration.debugMode = false;
    configuration.chunkSeconds = 10.0;
    configuration.chunkOverlapSeconds = 0.0;
    return configuration;
}

QList<float> toList(const std::vector<float> &values)
{
    return QList<float>(values.begin(), values.end());
}

bool isUsableWindowVector(const std::vector<float> &vector)
{
    return NemotronSpans::isUsableEmbedding(vector) && OnlineDiarizer::isValidEmbedding(vector);
}


} // namespace

DiarizationService::DiarizationService(std::optional<QString> modelFolder)
    : Actor(QStringLiteral("DiarizationService")), m_modelFolder(std::move(modelFolder))
{
}

DiarizationService::~DiarizationService()
{
    stopAndWait();
}

QString DiarizationService::downloadFolder()
{
    return AppSettings::applicationSupportDirectory() + QStringLiteral("/Sayloom/Models/") + BundledModels::pyannoteFolderName;
}

void DiarizationService::createDiarizer(const QString &segmentation, const QString &embedding)
{
    m_manager = std::make_unique<OnlineDiarizer>(segmentation, embedding, serviceConfiguration());
}

QCoro::Task<> DiarizationService::ensureDiarizer(DiarizationProgress progress, bool report)
{
    const std::optional<QString> folder = m_modelFolder;
    // 0: ready, 1: loaded now, 2: needs the download.
    // Awaited jobs are named objects: g++ 12 destroys the temporaries of an awaited expression
    // twice when the awaited work throws.
    auto load = [this, folder, progress, report]() -> int {
        if (m_manager)
            return 0;
        if (report && progress)
            progress(DiarizationUpdate::loadingModel());
        if (folder) {
            const auto files = BundledModels::pyannoteDiarizerFiles(*folder);
            if (!files)
                throw DiarizationServiceError(
                    DiarizationServiceError::Kind::fileNotFound,
                    QStringLiteral("Файлы моделей диаризации не найдены в папке «%1».").arg(*folder));
            createDiarizer(files->segmentation, files->embedding);
            return 1;
        }
        if (const auto bundled = BundledModels::pyannoteDiarizer()) {
            try {
                createDiarizer(bundled->segmentation, bundled->embedding);
                return 1;
            } catch (const CancellationError &) {
                throw;
            } catch (...) {
                LifecycleLogSink::log(QStringLiteral("[model] диаризация: копия из бандла не загрузилась (")
                                      + describeException(std::current_exception()) + QStringLiteral(") — скачиваем"));
            }
        }
        if (const auto fetched = BundledModels::pyannoteDiarizerFiles(downloadFolder())) {
            createDiarizer(fetched->segmentation, fetched->embedding);
            return 1;
        }
        return 2;
    };
    const int state = co_await run(std::move(load));
    if (state != 2)
        co_return;
    const QString target = downloadFolder();
    auto fetch = [target]() -> QCoro::Task<> {
        MirrorModelDownloader::Verify verify = [](const QString &unpacked) {
            if (!BundledModels::pyannoteDiarizerFiles(unpacked))
                throw MirrorModelDownloader::MirrorError::incompleteAfterUnpack(
                    QStringLiteral("нет моделей сегментации и эмбеддингов"));
        };
        if (!AppSettings::modelMirrorEnabled())
            throw MirrorModelDownloader::MirrorError::notMirrored(QStringLiteral("модели диаризации"));
        co_await MirrorModelDownloader::download(archiveName, verify, target, AppSettings::modelMirrorBase());
    };
    co_await ModelFetchGate::shared().withLock(std::move(fetch));
    auto create = [this, target] {
        if (m_manager)
            return;
        const auto files = BundledModels::pyannoteDiarizerFiles(target);
        if (!files)
            throw DiarizationServiceError(
                DiarizationServiceError::Kind::fileNotFound,
                QStringLiteral("Файлы моделей диаризации не найдены в папке «%1».").arg(target));
        createDiarizer(files->segmentation, files->embedding);
    };
    co_await run(std::move(create));
}

QCoro::Task<> DiarizationService::prepare(DiarizationProgress progress)
{
    co_await ensureDiarizer(std::move(progress), true);
}

QCoro::Task<QList<DiarizedSpan>> DiarizationService::diarize(QString file, bool resetSpeakers,
                                                             DiarizationProgress progress, CancellationToken token)
{
    co_await ensureDiarizer(progress, true);
    auto job = [this, file, resetSpeakers, progress](const CancellationToken &token) {
        if (resetSpeakers)
            m_manager->resetSpeakers();
        const std::vector<float> samples = AudioFileReader::readMonoSamples(file, token);
        if (progress)
            progress(DiarizationUpdate::progress(0.3));
        const auto segments = m_manager->diarize(samples, AudioFileReader::sampleRate, 0.0);
        if (progress)
            progress(DiarizationUpdate::progress(1.0));
        QList<DiarizedSpan> spans;
        spans.reserve(qsizetype(segments.size()));
        for (const auto &segment : segments)
            spans.append({double(segment.start), double(segment.end), segment.speakerId, toList(segment.embedding)});
        return spans;
    };
    co_return co_await run(token, std::move(job));
}

QCoro::Task<std::vector<std::vector<QList<float>>>>
DiarizationService::extractWindowEmbeddings(std::vector<EmbedWindow> windows)
{
    co_await ensureDiarizer({}, false);
    auto job = [this, windows = std::move(windows)] {
        std::vector<std::vector<QList<float>>> result;
        result.reserve(windows.size());
        for (const EmbedWindow &window : windows) {
            std::vector<QList<float>> vectors;
            if (!window.masks.empty()) {
                const auto raw = m_manager->embedWindow(window.audio, window.masks, 10.0f);
                for (const auto &vector : raw)
                    vectors.push_back(isUsableWindowVector(vector) ? toList(vector) : QList<float>());
            }
            result.push_back(std::move(vectors));
        }
        return result;
    };
    co_return co_await run(std::move(job));
}

QCoro::Task<std::optional<QList<float>>> DiarizationService::extractEmbedding(QString file)
{
    auto job = [this, file]() -> std::optional<QList<float>> {
        const std::vector<float> samples = AudioFileReader::readMonoSamples(file);
        return toList(m_manager->embed(samples));
    };
    std::optional<QList<float>> embedding;
    try {
        co_await ensureDiarizer({}, false);
        embedding = co_await run(std::move(job));
    } catch (...) {
        Log::write(u"DiarizationService",
                   QString(QStringLiteral("extractEmbedding failed: ") + describeException(std::current_exception())));
    }
    co_return embedding;
}

QCoro::Task<QList<std::optional<QList<float>>>>
DiarizationService::extractEmbeddings(QString file, QList<std::pair<double, double>> ranges)
{
    QList<std::optional<QList<float>>> embeddings(ranges.size(), std::nullopt);
    auto job = [this, file, ranges] {
            const std::vector<float> samples = AudioFileReader::readMonoSamples(file);
            QList<std::optional<QList<float>>> result;
            for (const auto &[start, end] : ranges) {
                const auto range = DiarizedSpans::sampleRange(qint64(samples.size()), start, end,
                                                              AudioFileReader::sampleRate, minEmbeddingSeconds);
                if (!range) {
                    result.append(std::nullopt);
                    continue;
                }
                try {
                    const std::span<const float> part(samples.data() + range->first,
                                                      std::size_t(range->second - range->first));
                    result.append(toList(m_manager->embed(part)));
                } catch (...) {
                    result.append(std::nullopt);
                }
            }
            return result;
        };
    try {
        co_await ensureDiarizer({}, false);
        embeddings = co_await run(std::move(job));
    } catch (...) {
        Log::write(u"DiarizationService",
                   QString(QStringLiteral("extractEmbeddings failed: ") + describeException(std::current_exception())));
    }
    co_return embeddings;
}

} // namespace sayloom

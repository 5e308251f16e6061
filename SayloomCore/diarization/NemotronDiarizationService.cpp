#include "diarization/NemotronDiarizationService.h"

#include "audio/AudioFileReader.h"
#include "diarization/DiarizationService.h"
#include "diarization/NemotronModel.h"
#include "diarization/NemotronSpans.h"
#include "diarization/NemotronStreamingDiarizer.h"

#include <QCoroFuture>

#include <algorithm>
#include <cmath>
#include <map>

namespace sayloom {

namespace {

struct Streamed {
    std::vector<float> probabilities;  // frame-major
    std::int64_t frames = 0;
    std::vector<std::int64_t> sampleCounts;  // per chunk
};

void take(Streamed &streamed, const std::vector<NemotronSlotDiarizer::ChunkResult> &results)
{
    for (const NemotronSlotDiarizer::ChunkResult &result : results) {
        streamed.probabilities.insert(streamed.probabilities.end(), result.probabilities.begin(),
                                      result.probabilities.end());
        streamed.frames += result.frameCount;
    }
}

} // namespace

NemotronDiarizationService::NemotronDiarizationService(DiarizationService &embedder, QString modelFolder, Loader loader)
    : Actor(QStringLiteral("NemotronDiarizationService")),
      m_embedder(embedder),
      m_modelFolder(std::move(modelFolder)),
      m_loader(std::move(loader))
{
    if (!m_loader)
        m_loader = [](const QString &folder) -> std::unique_ptr<NemotronSlotDiarizer> {
            return std::make_unique<NemotronStreamingDiarizer>(NemotronModel::loadModels(folder));
        };
}

NemotronDiarizationService::~NemotronDiarizationService()
{
    stopAndWait();
}

double NemotronDiarizationService::audioDuration(const QString &file)
{
    return AudioFileReader::duration(file);
}

std::vector<std::pair<double, double>> NemotronDiarizationService::chunks(double duration)
{
    std::vector<std::pair<double, double>> result;
    if (!(duration > 0) || !std::isfinite(duration))
        return result;
    for (std::int64_t k = 0; chunkSeconds * k < duration; ++k)
        result.emplace_back(chunkSeconds * k, std::min(chunkSeconds * (k + 1), duration));
    return result;
}

QCoro::Task<> NemotronDiarizationService::load()
{
    if (m_diarizer)
        co_return;
    if (!m_loadTask) {
        auto job = [loader = m_loader, folder = m_modelFolder]() -> std::shared_ptr<NemotronSlotDiarizer> {
            return std::shared_ptr<NemotronSlotDiarizer>(loader(folder));
        };
        m_loadTask = LoadTask{post(CancellationToken(), std::move(job)), ++m_loads};
    }
    const LoadTask awaited = *m_loadTask;
    std::exception_ptr failure;
    std::shared_ptr<NemotronSlotDiarizer> loaded;
    try {
        QFuture<std::shared_ptr<NemotronSlotDiarizer>> future = awaited.future;
        loaded = co_await future;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (!m_diarizer)
            m_diarizer = std::move(loaded);
        co_return;
    }
    if (m_loadTask && m_loadTask->id == awaited.id)
        m_loadTask.reset();
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError &) {
        throw CancellationError();
    } catch (...) {
        throw LoadFailure(describeException(failure));
    }
}

QCoro::Task<NemotronDiarizationService::Output> NemotronDiarizationService::diarize(
    QString file, std::optional<double> saturationThreshold, DiarizationProgress progress, CancellationToken token)
{
    if (!m_diarizer) {
        if (progress)
            progress(DiarizationUpdate::loadingModel());
        co_await load();
    }
    const std::shared_ptr<NemotronSlotDiarizer> diarizer = m_diarizer;

    auto measure = [file]() { return audioDuration(file); };
    const double duration = co_await run(token, std::move(measure));
    const std::vector<std::pair<double, double>> ranges = chunks(duration);

    // The streaming pass, from reset to reset in one job of the actor.
    auto stream = [diarizer, file, ranges, duration, progress](const CancellationToken &token) {
        Streamed streamed;
        diarizer->reset();
        try {
            if (!ranges.empty()) {
                AudioRangeReader reader(file);
                for (const auto &[start, end] : ranges) {
                    token.throwIfCancelled();
                    const std::vector<float> samples = reader.read(start, end, token);
                    streamed.sampleCounts.push_back(static_cast<std::int64_t>(samples.size()));
                    diarizer->appendSamples(samples.data(), samples.size());
                    take(streamed, diarizer->processReadyChunks());
                    if (progress)
                        progress(DiarizationUpdate::progress(std::min(end / std::max(duration, 1.0), 1.0) * streamingShare));
                }
            }
            take(streamed, diarizer->finish());
        } catch (...) {
            diarizer->reset();
            throw;
        }
        diarizer->reset();
        return streamed;
    };
    const Streamed streamed = co_await run(token, std::move(stream));

    const int slots = diarizer->slotCount();
    std::vector<NemotronSpans::Segment> segments =
        NemotronSpans::segments(streamed.probabilities, streamed.frames, slots, onsetThreshold, minSegmentSeconds);
    const NemotronSpans::SlotSpeech speech = NemotronSpans::slotSpeech(segments);
    if (saturationThreshold && NemotronSpans::isSaturated(speech, slots, *saturationThreshold))
        co_return Output{{}, speech, slots, true};

    const std::vector<NemotronSpans::Piece> pieces = NemotronSpans::pieces(segments);
    const std::map<int, std::vector<NemotronSpans::Piece>> byWindow = NemotronSpans::piecesByWindow(pieces);
    std::map<std::pair<int, int>, QList<float>> embeddings;  // (window, slot)

    // The embedding pass: chunks are read again, in order, only where they hold windows to embed.
    auto reader = std::make_shared<std::unique_ptr<AudioRangeReader>>();
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const auto [start, end] = ranges[i];
        const std::int64_t chunkOffset = offset;
        offset += i < streamed.sampleCounts.size() ? streamed.sampleCounts[i] : 0;
        token.throwIfCancelled();
        const int firstWindow = static_cast<int>(std::trunc(start / NemotronSpans::windowSeconds));
        const int lastWindow = std::max(firstWindow, static_cast<int>(std::ceil(end / NemotronSpans::windowSeconds)) - 1);
        std::vector<int> windows;
        for (int w = firstWindow; w <= lastWindow; ++w)
            if (byWindow.count(w))
                windows.push_back(w);
        if (windows.empty())
            continue;
        auto read = [reader, file, start, end](const CancellationToken &token) {
            if (!*reader)
                *reader = std::make_unique<AudioRangeReader>(file);
            return (*reader)->read(start, end, token);
        };
        const std::vector<float> samples = co_await run(token, std::move(read));
        for (int w : windows) {
            token.throwIfCancelled();
            std::vector<NemotronSpans::SlotMask> masks = NemotronSpans::masks(byWindow.at(w), w);
            std::erase_if(masks, [](const NemotronSpans::SlotMask &mask) {
                return mask.activeFrames <= NemotronSpans::minMaskFrames;
            });
            if (masks.empty())
                continue;
            DiarizationService::EmbedWindow window{NemotronSpans::windowAudio(samples, chunkOffset, w), {}};
            for (const NemotronSpans::SlotMask &mask : masks)
                window.masks.push_back(mask.mask);
            std::vector<DiarizationService::EmbedWindow> request;
            request.push_back(std::move(window));
            const std::vector<std::vector<QList<float>>> vectors =
                co_await m_embedder.extractWindowEmbeddings(std::move(request));
            if (vectors.empty())
                continue;
            for (std::size_t j = 0; j < masks.size() && j < vectors.front().size(); ++j)
                embeddings[{w, masks[j].slot}] = vectors.front()[j];
        }
        if (progress)
            progress(DiarizationUpdate::progress(streamingShare + (1.0 - streamingShare) * double(i + 1) / ranges.size()));
    }

    Output output{{}, speech, slots, false};
    for (const NemotronSpans::Piece &piece : pieces) {
        const auto found = embeddings.find({piece.window, piece.slot});
        output.spans.append({piece.start, piece.end, QStringLiteral("n") + QString::number(piece.slot),
                             found != embeddings.end() ? found->second : QList<float>()});
    }
    co_return output;
}

} // namespace sayloom

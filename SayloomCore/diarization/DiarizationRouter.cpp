#include "diarization/DiarizationRouter.h"

#include "diarization/DiarizationService.h"
#include "diarization/HybridRelabel.h"
#include "diarization/NemotronDiarizationService.h"
#include "diarization/NemotronModel.h"
#include "diarization/NemotronSpans.h"
#include "diarization/OfflineDiarizationService.h"

#include <QMutexLocker>

#include <algorithm>

namespace sayloom {

QString DiarizationRouter::Fallback::kind() const
{
    switch (which) {
    case Case::failed: return QStringLiteral("error");
    case Case::saturated: return QStringLiteral("saturated");
    case Case::offlineFailed: return QStringLiteral("offline-error");
    case Case::modelMissing: return QStringLiteral("model-missing");
    case Case::noSpans: return QStringLiteral("no-spans");
    case Case::offlineModelMissing: return QStringLiteral("offline-model-missing");
    case Case::offlineNoSpans: return QStringLiteral("offline-no-spans");
    }
    return {};
}

QString DiarizationRouter::Fallback::reason() const
{
    switch (which) {
    case Case::failed: return QStringLiteral("Nemotron не отработал: ") + message;
    case Case::saturated:
        return QStringLiteral("заняты все ") + QString::number(speakers)
               + QStringLiteral(" голосов Nemotron — вероятно, людей больше; прежний диаризатор");
    case Case::offlineFailed:
        return QStringLiteral("стандартный диаризатор не отработал: ") + message
               + QStringLiteral(" — работает прежний (pyannote 3.1)");
    case Case::modelMissing: return QStringLiteral("модели Nemotron нет на диске — работает прежний диаризатор");
    case Case::noSpans: return QStringLiteral("Nemotron не нашёл речи там, где она есть");
    case Case::offlineModelMissing:
        return QStringLiteral("моделей стандартного диаризатора нет в приложении — работает прежний (pyannote 3.1)");
    case Case::offlineNoSpans:
        return QStringLiteral(
            "стандартный диаризатор не нашёл речи там, где она есть — работает прежний (pyannote 3.1)");
    }
    return {};
}

QString DiarizationRouter::Outcome::logLine() const
{
    QString line = logPrefix + rawValue(engine);
    if (usesNemotron(requested))
        line += QStringLiteral(" preset=") + NemotronModel::preset + QStringLiteral(" weights=")
                + NemotronModel::weightsVersion;
    line += QStringLiteral(" fallback=");
    if (fallback)
        line += fallback->kind() + QStringLiteral(" (") + fallback->reason() + u')';
    else
        line += QStringLiteral("none");
    if (relabeled)
        line += QString::asprintf(" relabeled=%d (%.0f ", relabeled->moved, relabeled->seconds)
                + QStringLiteral("с речи перенесено по согласию Nemotron и голоса)");
    return line;
}

DiarizationRouter::DiarizationRouter(RunPyannote runPyannote, MakeNemotron makeNemotron, ModelStamp modelStamp,
                                     Offline offline, Clock now)
    : m_runPyannote(std::move(runPyannote)),
      m_offline(std::move(offline)),
      m_now(std::move(now)),
      m_makeNemotron(std::move(makeNemotron)),
      m_modelStamp(std::move(modelStamp))
{
}

DiarizationRouter::DiarizationRouter(DiarizationService &pyannote, OfflineDiarizationService &offline,
                                     QString nemotronFolder)
    : DiarizationRouter(
          [&pyannote](QString file, bool reset, DiarizationProgress progress) {
              return pyannote.diarize(std::move(file), reset, std::move(progress));
          },
          [&pyannote, nemotronFolder] {
              // One service per runner: dropping the runner frees the models.
              auto service = std::make_shared<NemotronDiarizationService>(pyannote, nemotronFolder);
              return NemotronRunner([service](QString file, DiarizationProgress progress) {
                  return service->diarize(std::move(file), saturationSeconds, std::move(progress));
              });
          },
          [nemotronFolder] { return NemotronModel::weightsStamp(nemotronFolder); },
          [&offline]() -> std::optional<OfflineRunner> {
              if (!offline.hasBundledModels())
                  return std::nullopt;
              return OfflineRunner([&offline](QString file, DiarizationProgress progress) {
                  return offline.diarize(std::move(file), std::move(progress));
              });
          })
{
}

DiarizationProgress DiarizationRouter::scaledProgress(DiarizationProgress progress, double lo, double hi)
{
    return [progress = std::move(progress), lo, hi](const DiarizationUpdate &update) {
        if (!progress)
            return;
        if (const auto fraction = update.fraction())
            progress(DiarizationUpdate::progress(lo + (hi - lo) * *fraction));
        else
            progress(update);
    };
}

DiarizationProgress DiarizationRouter::progressHighWater(DiarizationProgress progress, std::shared_ptr<HighWater> mark)
{
    return [progress = std::move(progress), mark = std::move(mark)](const DiarizationUpdate &update) {
        if (const auto fraction = update.fraction()) {
            QMutexLocker locker(&mark->lock);
            mark->value = std::max(mark->value, *fraction);
        }
        if (progress)
            progress(update);
    };
}

namespace {

double recorded(const std::shared_ptr<DiarizationRouter::HighWater> &mark)
{
    QMutexLocker locker(&mark->lock);
    return mark->value;
}

template <class Failure>
bool isA(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Failure &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

QCoro::Task<DiarizationRouter::Outcome> DiarizationRouter::diarize(QString file, bool reset, DiarizerEngine requested,
                                                                   DiarizationProgress progress,
                                                                   CancellationToken token)
{
    switch (requested) {
    case DiarizerEngine::offline: {
        m_nemotron.reset();
        auto mark = std::make_shared<HighWater>();
        EngineResult result = co_await runOffline(file, progressHighWater(progress, mark), token);
        if (auto *spans = std::get_if<QList<DiarizedSpan>>(&result))
            co_return Outcome{std::move(*spans), DiarizerEngine::offline, requested, std::nullopt};
        token.throwIfCancelled();
        QList<DiarizedSpan> spans = co_await m_runPyannote(file, true, scaledProgress(progress, recorded(mark), 1.0));
        co_return Outcome{std::move(spans), DiarizerEngine::pyannote, requested, std::get<Fallback>(result)};
    }
    case DiarizerEngine::hybrid: {
        QList<DiarizedSpan> spans = co_await m_runPyannote(file, reset, scaledProgress(progress, 0.0, 0.5));
        token.throwIfCancelled();
        EngineResult result = co_await runNemotron(file, scaledProgress(progress, 0.5, 1.0), token);
        if (auto *fallback = std::get_if<Fallback>(&result))
            co_return Outcome{std::move(spans), DiarizerEngine::pyannote, requested, *fallback};
        const HybridRelabel::Result relabelled =
            HybridRelabel::relabel(spans, std::get<QList<DiarizedSpan>>(result), HybridRelabel::Policy{});
        co_return Outcome{relabelled.spans, DiarizerEngine::hybrid, requested, std::nullopt,
                          Relabeled{relabelled.moved, relabelled.movedSeconds}};
    }
    case DiarizerEngine::pyannote: {
        m_nemotron.reset();
        QList<DiarizedSpan> spans = co_await m_runPyannote(file, reset, progress);
        co_return Outcome{std::move(spans), DiarizerEngine::pyannote, requested, std::nullopt};
    }
    case DiarizerEngine::nemotron: {
        auto mark = std::make_shared<HighWater>();
        EngineResult result = co_await runNemotron(file, progressHighWater(progress, mark), token);
        if (auto *spans = std::get_if<QList<DiarizedSpan>>(&result))
            co_return Outcome{std::move(*spans), DiarizerEngine::nemotron, requested, std::nullopt};
        token.throwIfCancelled();
        QList<DiarizedSpan> spans = co_await m_runPyannote(file, true, scaledProgress(progress, recorded(mark), 1.0));
        co_return Outcome{std::move(spans), DiarizerEngine::pyannote, requested, std::get<Fallback>(result)};
    }
    }
    throw SimpleError(QStringLiteral("Неизвестный диаризатор."));
}

QCoro::Task<DiarizationRouter::EngineResult> DiarizationRouter::runOffline(QString file, DiarizationProgress progress,
                                                                           CancellationToken token)
{
    const std::optional<OfflineRunner> runner = m_offline();
    if (!runner)
        co_return Fallback::offlineModelMissing();
    if (m_offlineLoadFailedAt && m_now().secondsSince(*m_offlineLoadFailedAt) < offlineRetryInterval)
        co_return Fallback::offlineFailed(QStringLiteral("модели не загрузились при прошлой попытке"));
    std::exception_ptr failure;
    QList<DiarizedSpan> spans;
    try {
        spans = co_await (*runner)(file, progress);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        m_offlineLoadFailedAt.reset();
        if (spans.isEmpty())
            co_return Fallback::offlineNoSpans();
        co_return spans;
    }
    if (isA<CancellationError>(failure))
        std::rethrow_exception(failure);
    token.throwIfCancelled();
    if (isA<OfflineDiarizationService::LoadFailure>(failure))
        m_offlineLoadFailedAt = m_now();
    co_return Fallback::offlineFailed(describeException(failure));
}

QCoro::Task<DiarizationRouter::EngineResult> DiarizationRouter::runNemotron(QString file, DiarizationProgress progress,
                                                                            CancellationToken token)
{
    const std::optional<Date> stamp = m_modelStamp();
    if (!stamp) {
        m_nemotron.reset();
        co_return Fallback::modelMissing();
    }
    if (m_failedStamp && *m_failedStamp == *stamp)
        co_return Fallback::failed(QStringLiteral("модель не загрузилась при прошлой попытке — переустановите её"));
    if (!m_nemotron)
        m_nemotron = std::make_unique<NemotronRunner>(m_makeNemotron());
    const NemotronRunner runner = *m_nemotron;
    std::exception_ptr failure;
    NemotronOutput output;
    try {
        output = co_await runner(file, progress);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (const auto fallback = nemotronFallback(output))
            co_return *fallback;
        co_return output.spans;
    }
    if (isA<CancellationError>(failure))
        std::rethrow_exception(failure);
    token.throwIfCancelled();
    if (isA<NemotronLoadFailure>(failure)) {
        m_failedStamp = stamp;
        m_nemotron.reset();
    }
    co_return Fallback::failed(describeException(failure));
}

std::optional<DiarizationRouter::Fallback> DiarizationRouter::nemotronFallback(const NemotronOutput &output)
{
    if (output.saturated || NemotronSpans::isSaturated(output.slotSpeech, output.numSpeakers, saturationSeconds))
        return Fallback::saturated(output.numSpeakers);
    if (output.spans.isEmpty())
        return Fallback::noSpans();
    return std::nullopt;
}

std::optional<DiarizerEngine> DiarizationRouter::loggedEngine(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const qsizetype at = text->lastIndexOf(logPrefix);
    if (at < 0)
        return std::nullopt;
    qsizetype end = at + logPrefix.size();
    while (end < text->size() && !text->at(end).isSpace())
        ++end;
    const QString word = text->mid(at + logPrefix.size(), end - at - logPrefix.size());
    for (DiarizerEngine engine : allCases<DiarizerEngine>())
        if (rawValue(engine) == word)
            return engine;
    return std::nullopt;
}

} // namespace sayloom

#pragma once

#include "diarization/DiarizedSpan.h"
#include "diarization/NemotronOutput.h"
#include "foundation/Cancellation.h"
#include "foundation/Date.h"
#include "settings/SettingEnumerations.h"

#include <QCoroTask>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace sayloom {

class DiarizationService;
class OfflineDiarizationService;

// Chooses among the four diarizer engines, falls back to the online ("прежний") diarizer when an
// engine cannot run, remembers failed model loads and describes each run in one log line. Its
// calls are awaited one after another by one caller (the pipeline, a command); the engines run on
// their own actors.
class DiarizationRouter {
public:
    using RunPyannote = std::function<QCoro::Task<QList<DiarizedSpan>>(QString, bool, DiarizationProgress)>;
    using OfflineRunner = std::function<QCoro::Task<QList<DiarizedSpan>>(QString, DiarizationProgress)>;
    using Offline = std::function<std::optional<OfflineRunner>()>;
    using NemotronRunner = std::function<QCoro::Task<NemotronOutput>(QString, DiarizationProgress)>;
    using MakeNemotron = std::function<NemotronRunner()>;
    using ModelStamp = std::function<std::optional<Date>()>;
    using Clock = std::function<Date()>;

    static constexpr double saturationSeconds = 15;
    static constexpr double offlineRetryInterval = 3600;
    static inline const QString logPrefix = QStringLiteral("Диаризатор: diarizer=");

    // Why the requested engine's spans were not used.
    struct Fallback {
        enum class Case { failed, saturated, offlineFailed, modelMissing, noSpans, offlineModelMissing, offlineNoSpans };
        Case which = Case::failed;
        QString message{};  // failed, offlineFailed
        int speakers = 0;   // saturated
        bool operator==(const Fallback &) const = default;

        static Fallback failed(QString message) { return {Case::failed, std::move(message)}; }
        static Fallback saturated(int n) { return {Case::saturated, {}, n}; }
        static Fallback offlineFailed(QString message) { return {Case::offlineFailed, std::move(message)}; }
        static Fallback modelMissing() { return {Case::modelMissing}; }
        static Fallback noSpans() { return {Case::noSpans}; }
        static Fallback offlineModelMissing() { return {Case::offlineModelMissing}; }
        static Fallback offlineNoSpans() { return {Case::offlineNoSpans}; }

        QString kind() const;
        QString reason() const;
    };

    struct Relabeled {
        int moved = 0;
        double seconds = 0;
        bool operator==(const Relabeled &) const = default;
    };

    struct Outcome {
        QList<DiarizedSpan> spans;
        DiarizerEngine engine = DiarizerEngine::pyannote;
        DiarizerEngine requested = DiarizerEngine::pyannote;
        std::optional<Fallback> fallback;
        std::optional<Relabeled> relabeled{};
        bool operator==(const Outcome &) const = default;
        QString logLine() const;
    };

    // Spans, or the reason the engine's spans are not used.
    using EngineResult = std::variant<QList<DiarizedSpan>, Fallback>;

    DiarizationRouter(RunPyannote runPyannote, MakeNemotron makeNemotron, ModelStamp modelStamp, Offline offline,
                      Clock now = [] { return Date::now(); });
    // Wired to the two services (they must outlive the router) and the Nemotron weights folder.
    DiarizationRouter(DiarizationService &pyannote, OfflineDiarizationService &offline, QString nemotronFolder);

    // Fails only with the online diarizer's errors and with `CancellationError`.
    QCoro::Task<Outcome> diarize(QString file, bool reset, DiarizerEngine requested,
                                 DiarizationProgress progress = {}, CancellationToken token = {});
    QCoro::Task<EngineResult> runOffline(QString file, DiarizationProgress progress, CancellationToken token = {});
    QCoro::Task<EngineResult> runNemotron(QString file, DiarizationProgress progress, CancellationToken token = {});

    static std::optional<Fallback> nemotronFallback(const NemotronOutput &output);
    static std::optional<DiarizerEngine> loggedEngine(const std::optional<QString> &text);

    // The range relay: progress p goes on as lo + (hi - lo) * p; `loadingModel` unchanged.
    static DiarizationProgress scaledProgress(DiarizationProgress progress, double lo, double hi);
    // The high-water relay: everything goes on unchanged; the largest fraction is recorded.
    struct HighWater {
        QMutex lock;
        double value = 0;
    };
    static DiarizationProgress progressHighWater(DiarizationProgress progress, std::shared_ptr<HighWater> mark);

    bool hasCachedNemotron() const { return m_nemotron != nullptr; }

private:
    RunPyannote m_runPyannote;
    Offline m_offline;
    std::optional<Date> m_offlineLoadFailedAt;
    Clock m_now;
    MakeNemotron m_makeNemotron;
    std::unique_ptr<NemotronRunner> m_nemotron;
    ModelStamp m_modelStamp;
    std::optional<Date> m_failedStamp;
};

} // namespace sayloom

#pragma once

#include "ASRModelTarget.h"
#include "ModelDownloadPhase.h"

#include "foundation/Cancellation.h"
#include "foundation/Date.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace sayloom {

// Downloads the selected speech model in the background when it is missing, and carries out the
// model actions of the settings window: download now, cancel, delete, install from a zip file.
// Lives on the main thread. Every action moves `generation`; a report or a completion of an older
// generation is dropped, so a stale task can never overwrite a newer state. `changed()` tells the
// interface that a published field (progress, done, error, speed, phase, target, settled target)
// changed.
class ModelPrefetch : public QObject {
    Q_OBJECT

public:
    enum class Decision {
        start,
        autoDownloadOff,
        onDisk,
        alreadyRunning,
        cancelledByUser,
        recording,
        transcribing,
        recentFailure,
    };
    static QString decisionText(Decision decision);

    static constexpr double failureBackoffSeconds = 300;
    static constexpr double speedSampleSeconds = 0.5;

    explicit ModelPrefetch(QObject *parent = nullptr);
    ~ModelPrefetch() override;

    // The one instance of the application, created on first use on the main thread.
    static ModelPrefetch &shared();

    // The check: decides for `target` (none: the selected one) and, unless `dryRun`, acts on the
    // decision (a `start` decision starts the download).
    Decision startIfNeeded(bool recording, bool transcribing, Date now, bool dryRun = false,
                           std::optional<ASRModelTarget> target = std::nullopt);
    // The decision of the check for `target` under `settings`, without any effect.
    Decision decide(bool recording, bool transcribing, Date now, const ASRModelTarget &target,
                    const ModelSettings &settings) const;
    // Starts a download of the target now, whatever the check would say.
    void start(const ASRModelTarget &target);
    // The download button: forgets the user's cancellation and the last failure, then starts the
    // selected target.
    void startSelectedNow();
    // The user's cancel: the check will not download this target by itself again.
    void cancelDownload();
    // Stops the running action without recording a user cancellation (a recording starts).
    void cancelAndReset();
    // Forgets results, failures, cancellations and the known-ready target, when nothing runs.
    void reset();
    // Removes the target's folder.
    void deleteModel(const ASRModelTarget &target);
    // Installs a model from a zip archive for the target.
    void installFromFile(const QString &file, const ASRModelTarget &target);

    // A progress report of the action of generation `generation`, taken at `now`.
    void applyProgress(int generation, const ModelProgressReport &report, Date now);

    // Published state.
    std::optional<double> progress() const { return m_progress; }
    bool done() const { return m_done; }
    std::optional<QString> error() const { return m_error; }
    std::optional<double> speed() const { return m_speed; }
    std::optional<ModelDownloadPhase> phase() const { return m_phase; }
    std::optional<ASRModelTarget> target() const { return m_target; }
    std::optional<ASRModelTarget> settledTarget() const { return m_settledTarget; }

    // Internal state, readable for the model status command and tests.
    int generation() const { return m_generation; }
    std::optional<ASRModelTarget> cancelledTarget() const { return m_cancelledTarget; }
    std::optional<Date> lastFailure() const { return m_lastFailure; }
    std::optional<ASRModelTarget> knownReady() const { return m_knownReady; }
    bool isTaskRunning() const { return m_task != nullptr; }

Q_SIGNALS:
    void changed();
    // An action (download, deletion, installation) of this generation ended, whatever its outcome.
    void actionEnded();

private:
    void clearProgressFields();
    void cancelTask();
    void notify() { Q_EMIT changed(); }
    ModelProgressHandler progressHandler(int generation);
    QCoro::Task<> runDownload(ASRModelTarget target, int generation, std::shared_ptr<CancellationSource> source);
    QCoro::Task<> runDelete(ASRModelTarget target, int generation);
    QCoro::Task<> runInstall(QString file, ASRModelTarget target, int generation);

    std::optional<double> m_progress;
    bool m_done = false;
    std::optional<QString> m_error;
    std::optional<double> m_speed;
    std::optional<ModelDownloadPhase> m_phase;
    std::optional<ASRModelTarget> m_target;
    std::optional<ASRModelTarget> m_settledTarget;
    std::shared_ptr<CancellationSource> m_task;
    qint64 m_lastBytes = 0;
    Date m_lastTime;
    int m_generation = 0;
    std::optional<ASRModelTarget> m_cancelledTarget;
    std::optional<Date> m_lastFailure;
    std::optional<ASRModelTarget> m_knownReady;
};

} // namespace sayloom

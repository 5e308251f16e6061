#pragma once

#include "ModelDownloadPhase.h"

#include "foundation/Cancellation.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace sayloom {

// The application's one job runner for the downloadable Nemotron diarizer weights: downloads them
// from the model mirror, installs them from a zip the user picked, or deletes them, one job at a
// time, and publishes progress, an error or notice text, whether the weights are ready and whether
// a job runs. `refresh` decides whether the weights should be fetched now.
//
// Lives on the main thread. Every job start and every cancelled download moves `generation`; a job
// keeps the value it started with, and its progress and its end are dropped once the value has
// moved on (only `isReady` is recomputed when a stale job ends). `changed()` tells the interface
// that a published field (progress, error, isReady, isBusy) changed.
class DiarizerModelFetch : public QObject {
    Q_OBJECT

public:
    enum class Kind { download, install, deleteModel };

    enum class RefreshOutcome {
        ready,
        notNeeded,
        jobRunning,
        notWanted,
        deferredRecording,
        deferredTranscribing,
        started,
    };

    // A job: asynchronous work that reports its progress (only the fraction is used) and stops
    // where it can once the token is cancelled.
    using Job = std::function<QCoro::Task<>(ModelProgressHandler progress, CancellationToken token)>;

    // `weightsFolder`: the Nemotron weights folder (`NemotronModel::defaultFolder()` for the
    // application's instance).
    explicit DiarizerModelFetch(QString weightsFolder, QObject *parent = nullptr);
    ~DiarizerModelFetch() override;

    // The one instance of the application, created on first use on the main thread.
    static DiarizerModelFetch &shared();

    // The diarizer choice stored in the settings ("sayloom.diarization.engine"), none when absent.
    // The choice the user sees in the settings, without the environment override of a run.
    static std::optional<QString> storedEngine();
    // Whether a stored diarizer choice needs the Nemotron weights: an engine that uses them
    // (hybrid, nemotron); an absent choice or a text that names no engine does not. The one answer
    // for both `refresh` and the settings section, so that the download the section offers is never
    // judged unneeded by the next automatic refresh.
    static bool needsWeights(const std::optional<QString> &storedEngine);

    // Decides whether to fetch the weights now and acts on it (see `RefreshOutcome`).
    RefreshOutcome refresh(bool recording, bool transcribing, bool explicitRequest);
    // Stops a running download and nothing else.
    void cancelDownload();
    // Runs `job` as the one job of `kind`, cancelling whatever job runs.
    void start(Kind kind, Job job);

    // The three jobs on this fetch's weights folder.
    Job downloadJob() const;
    Job installJob(const QString &zip) const;
    Job deleteJob() const;

    // Published state.
    std::optional<double> progress() const { return m_progress; }
    std::optional<QString> error() const { return m_error; }
    bool isReady() const { return m_isReady; }
    bool isBusy() const { return m_isBusy; }

    // Inner state, readable for tests.
    std::optional<Kind> kind() const { return m_kind; }
    int generation() const { return m_generation; }
    bool pendingExplicit() const { return m_pendingExplicit; }
    bool hasTask() const { return m_task != nullptr; }
    const QString &weightsFolder() const { return m_weightsFolder; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> run(Job job, int token, std::shared_ptr<CancellationSource> source);
    void finish(int token, const std::optional<QString> &errorText);
    ModelProgressHandler progressHandler(int token);
    bool checkReady() const;

    QString m_weightsFolder;
    std::optional<double> m_progress;
    std::optional<QString> m_error;
    bool m_isReady = false;
    bool m_isBusy = false;
    std::shared_ptr<CancellationSource> m_task;
    std::optional<Kind> m_kind;
    int m_generation = 0;
    bool m_pendingExplicit = false;
};

} // namespace sayloom

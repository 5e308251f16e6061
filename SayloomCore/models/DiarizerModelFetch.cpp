#include "DiarizerModelFetch.h"

#include "LifecycleLogSink.h"
#include "ModelSettings.h"

#include "diarization/NemotronModel.h"
#include "foundation/Error.h"
#include "settings/AppSettings.h"

#include <QPointer>

namespace sayloom {
namespace {

QCoro::Task<> downloadWeights(QString folder, ModelProgressHandler progress, CancellationToken token)
{
    const ModelSettings settings = ModelSettings::current();
    const QString base = settings.modelMirrorBase;
    const bool mirrorEnabled = settings.modelMirrorEnabled;
    co_await NemotronModel::download(folder, base, mirrorEnabled, progress, token);
}

} // namespace

DiarizerModelFetch::DiarizerModelFetch(QString weightsFolder, QObject *parent)
    : QObject(parent), m_weightsFolder(std::move(weightsFolder))
{
    m_isReady = checkReady();
}

DiarizerModelFetch::~DiarizerModelFetch()
{
    if (m_task)
        m_task->cancel();
}

DiarizerModelFetch &DiarizerModelFetch::shared()
{
    static DiarizerModelFetch *instance = new DiarizerModelFetch(NemotronModel::defaultFolder());   // lives for the whole run
    return *instance;
}

std::optional<QString> DiarizerModelFetch::storedEngine()
{
    return AppSettings::store().string(AppSettings::diarizerEngineKey);
}

bool DiarizerModelFetch::needsWeights(const std::optional<QString> &storedEngine)
{
    if (!storedEngine)
        return false;
    const std::optional<DiarizerEngine> engine = fromRawValue<DiarizerEngine>(*storedEngine);
    return engine && usesNemotron(*engine);
}

bool DiarizerModelFetch::checkReady() const
{
    return NemotronModel::isValid(m_weightsFolder);
}

DiarizerModelFetch::RefreshOutcome DiarizerModelFetch::refresh(bool recording, bool transcribing, bool explicitRequest)
{
    const bool wasReady = m_isReady;
    m_isReady = checkReady();
    if (m_isReady != wasReady)
        Q_EMIT changed();
    const bool need = needsWeights(storedEngine());
    bool wanted = false;
    if (explicitRequest) {
        wanted = true;
    } else if (need) {
        wanted = m_pendingExplicit;
    } else {
        m_pendingExplicit = false;
        cancelDownload();
    }
    if (m_isReady) {
        m_pendingExplicit = false;
        return RefreshOutcome::ready;
    }
    if (m_task) {
        m_pendingExplicit = false;
        return RefreshOutcome::jobRunning;
    }
    if (!need && !wanted) {
        m_pendingExplicit = false;
        return RefreshOutcome::notNeeded;
    }
    if (!wanted && !ModelSettings::current().autoDownloadModel) {
        m_pendingExplicit = false;
        return RefreshOutcome::notWanted;
    }
    if (recording || transcribing) {
        if (explicitRequest) {
            m_pendingExplicit = true;
            m_error = recording ? QStringLiteral("идёт запись — скачаю после звонка")
                                : QStringLiteral("идёт расшифровка — скачаю после неё");
            Q_EMIT changed();
        }
        return recording ? RefreshOutcome::deferredRecording : RefreshOutcome::deferredTranscribing;
    }
    m_pendingExplicit = false;
    start(Kind::download, downloadJob());
    return RefreshOutcome::started;
}

void DiarizerModelFetch::cancelDownload()
{
    if (!m_task || m_kind != Kind::download)
        return;
    m_task->cancel();
    m_task.reset();
    m_kind.reset();
    m_isBusy = false;
    ++m_generation;
    m_progress.reset();
    Q_EMIT changed();
}

void DiarizerModelFetch::start(Kind kind, Job job)
{
    if (m_task)
        m_task->cancel();
    const int token = ++m_generation;
    m_kind = kind;
    m_isBusy = true;
    m_error.reset();
    m_progress = 0.0;
    auto source = std::make_shared<CancellationSource>();
    m_task = source;
    Q_EMIT changed();
    run(std::move(job), token, source);
}

QCoro::Task<> DiarizerModelFetch::run(Job job, int token, std::shared_ptr<CancellationSource> source)
{
    QPointer<DiarizerModelFetch> self(this);
    const ModelProgressHandler handler = progressHandler(token);
    const CancellationToken cancellation = source->token();
    std::optional<QString> errorText;
    try {
        QCoro::Task<> work = job(handler, cancellation);
        co_await work;
    } catch (const CancellationError &) {
        // A cancelled job leaves no error text.
    } catch (...) {
        if (!source->isCancelled())
            errorText = describeException(std::current_exception());
    }
    if (self)
        self->finish(token, errorText);
}

void DiarizerModelFetch::finish(int token, const std::optional<QString> &errorText)
{
    m_isReady = checkReady();
    if (token == m_generation) {
        m_task.reset();
        m_kind.reset();
        m_isBusy = false;
        m_progress.reset();
        m_error = errorText;
        if (errorText)
            LifecycleLogSink::log(QStringLiteral("[model] диаризатор Nemotron: ") + *errorText);
    }
    Q_EMIT changed();
}

ModelProgressHandler DiarizerModelFetch::progressHandler(int token)
{
    QPointer<DiarizerModelFetch> self(this);
    return [self, token](const ModelProgressReport &report) {
        // Reports come from the transfer's thread; each one hops to the main thread on its own.
        if (!self)
            return;
        const double fraction = report.fraction;
        QMetaObject::invokeMethod(
            self.data(),
            [self, token, fraction] {
                // A report that arrives after its job ended (it was queued behind the end) is dropped too.
                if (self && self->m_generation == token && self->m_isBusy) {
                    self->m_progress = fraction;
                    Q_EMIT self->changed();
                }
            },
            Qt::QueuedConnection);
    };
}

DiarizerModelFetch::Job DiarizerModelFetch::downloadJob() const
{
    const QString folder = m_weightsFolder;
    return [folder](ModelProgressHandler progress, CancellationToken token) {
        return downloadWeights(folder, std::move(progress), std::move(token));
    };
}

DiarizerModelFetch::Job DiarizerModelFetch::installJob(const QString &zip) const
{
    const QString folder = m_weightsFolder;
    return [folder, zip](ModelProgressHandler, CancellationToken) { return NemotronModel::install(zip, folder); };
}

DiarizerModelFetch::Job DiarizerModelFetch::deleteJob() const
{
    const QString folder = m_weightsFolder;
    return [folder](ModelProgressHandler, CancellationToken) { return NemotronModel::deleteModel(folder); };
}

} // namespace sayloom

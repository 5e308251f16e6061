#include "ModelPrefetch.h"

#include "BackgroundWork.h"
#include "MirrorModelDownloader.h"
#include "ModelDownloader.h"
#include "speech/ModelFetchGate.h"
#include "ModelFiles.h"

#include <QPointer>

namespace sayloom {
namespace {

// How a download or an install run under the model fetch gate ended.
struct GateOutcome {
    bool cancelled = false;
    std::exception_ptr failure;
};

template <class Job>
QCoro::Task<GateOutcome> runUnderGate(Job job)
{
    GateOutcome outcome;
    try {
        co_await ModelFetchGate::shared().withLock(job);
    } catch (const CancellationError &) {
        outcome.cancelled = true;
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

} // namespace

QString ModelPrefetch::decisionText(Decision decision)
{
    switch (decision) {
    case Decision::start: return QStringLiteral("будет скачана при запуске");
    case Decision::autoDownloadOff: return QStringLiteral("авто-скачивание выключено в настройках");
    case Decision::onDisk: return QStringLiteral("уже на диске");
    case Decision::alreadyRunning: return QStringLiteral("скачивание уже идёт");
    case Decision::cancelledByUser: return QStringLiteral("скачивание отменено пользователем");
    case Decision::recording: return QStringLiteral("идёт запись — ждём её окончания");
    case Decision::transcribing: return QStringLiteral("идёт расшифровка — скачивание подождёт её окончания");
    case Decision::recentFailure: return QStringLiteral("прошлая попытка не удалась, ждём до следующей");
    }
    return {};
}

ModelPrefetch::ModelPrefetch(QObject *parent) : QObject(parent) {}

ModelPrefetch::~ModelPrefetch()
{
    cancelTask();
}

ModelPrefetch &ModelPrefetch::shared()
{
    static ModelPrefetch *instance = new ModelPrefetch();   // lives for the whole run
    return *instance;
}

ModelPrefetch::Decision ModelPrefetch::decide(bool recording, bool transcribing, Date now, const ASRModelTarget &t,
                                              const ModelSettings &settings) const
{
    const bool installed = m_knownReady == t || t.isInstalled(settings);
    const bool running = m_progress.has_value() && m_target == t;
    if (installed)
        return Decision::onDisk;
    if (running)
        return Decision::alreadyRunning;
    if (!settings.autoDownloadModel)
        return Decision::autoDownloadOff;
    if (m_cancelledTarget == t)
        return Decision::cancelledByUser;
    if (recording)
        return Decision::recording;
    if (transcribing)
        return Decision::transcribing;
    if (m_lastFailure && now.secondsSince(*m_lastFailure) < failureBackoffSeconds)
        return Decision::recentFailure;
    return Decision::start;
}

ModelPrefetch::Decision ModelPrefetch::startIfNeeded(bool recording, bool transcribing, Date now, bool dryRun,
                                                     std::optional<ASRModelTarget> target)
{
    const ModelSettings settings = ModelSettings::current();
    const ASRModelTarget t = target.value_or(ASRModelTarget::selected(settings));
    const Decision decision = decide(recording, transcribing, now, t, settings);
    if (dryRun || decision == Decision::cancelledByUser)
        return decision;
    // A mark for another target is forgotten; the mark of an installed target stays.
    if (m_cancelledTarget != t)
        m_cancelledTarget.reset();
    if (decision == Decision::onDisk)
        m_knownReady = t;
    if (decision == Decision::start)
        start(t);
    return decision;
}

void ModelPrefetch::start(const ASRModelTarget &t)
{
    cancelTask();
    const int g = ++m_generation;
    m_target = t;
    m_settledTarget = t;
    m_progress = 0.0;
    m_done = false;
    m_error.reset();
    m_speed.reset();
    m_phase.reset();
    m_lastBytes = 0;
    m_lastTime = Date::now();
    auto source = std::make_shared<CancellationSource>();
    m_task = source;
    notify();
    runDownload(t, g, source);
}

void ModelPrefetch::startSelectedNow()
{
    m_cancelledTarget.reset();
    m_lastFailure.reset();
    start(ASRModelTarget::selected(ModelSettings::current()));
}

void ModelPrefetch::cancelDownload()
{
    m_cancelledTarget = m_target;
    cancelTask();
    ++m_generation;
    clearProgressFields();
    notify();
}

void ModelPrefetch::cancelAndReset()
{
    cancelTask();
    ++m_generation;
    clearProgressFields();
    notify();
}

void ModelPrefetch::reset()
{
    if (m_progress)
        return;
    m_done = false;
    m_error.reset();
    m_cancelledTarget.reset();
    m_lastFailure.reset();
    m_knownReady.reset();
    m_settledTarget.reset();
    notify();
}

void ModelPrefetch::deleteModel(const ASRModelTarget &t)
{
    cancelTask();
    const int g = ++m_generation;
    m_error.reset();
    m_done = false;
    notify();
    runDelete(t, g);
}

void ModelPrefetch::installFromFile(const QString &file, const ASRModelTarget &t)
{
    cancelTask();
    const int g = ++m_generation;
    m_target = t;
    m_settledTarget = t;
    m_progress = 0.0;
    m_done = false;
    m_error.reset();
    m_speed.reset();
    m_phase.reset();
    notify();
    runInstall(file, t, g);
}

void ModelPrefetch::applyProgress(int generation, const ModelProgressReport &report, Date now)
{
    if (generation != m_generation)
        return;
    m_progress = report.fraction;
    m_phase = report.phase;
    const qint64 received = report.received;
    if (received >= 1) {
        if (m_lastBytes == 0) {
            m_lastBytes = received;
            m_lastTime = now;
        } else {
            const double seconds = now.secondsSince(m_lastTime);
            const qint64 delta = received - m_lastBytes;
            if (seconds >= speedSampleSeconds && delta >= 1) {
                const double rate = double(delta) / seconds;
                m_speed = m_speed ? 0.4 * rate + 0.6 * *m_speed : rate;
                m_lastBytes = received;
                m_lastTime = now;
            }
        }
    }
    notify();
}

void ModelPrefetch::clearProgressFields()
{
    m_progress.reset();
    m_speed.reset();
    m_phase.reset();
    m_target.reset();
}

void ModelPrefetch::cancelTask()
{
    if (m_task)
        m_task->cancel();
    m_task.reset();
}

ModelProgressHandler ModelPrefetch::progressHandler(int generation)
{
    QPointer<ModelPrefetch> self(this);
    return [self, generation](const ModelProgressReport &report) {
        // Each report travels to the main thread on its own; a prefetch that is gone gets none.
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, report] {
                if (self)
                    self->applyProgress(generation, report, Date::now());
            },
            Qt::QueuedConnection);
    };
}

QCoro::Task<> ModelPrefetch::runDownload(ASRModelTarget t, int g, std::shared_ptr<CancellationSource> source)
{
    QPointer<ModelPrefetch> self(this);
    ModelProgressHandler handler = progressHandler(g);
    const CancellationToken token = source->token();
    auto job = [t, handler, token]() -> QCoro::Task<> {
        return ModelDownloader::download(t, ModelSettings::current(), handler, token);
    };
    const GateOutcome outcome = co_await runUnderGate(job);
    const bool cancelled = outcome.cancelled;
    const std::exception_ptr failure = outcome.failure;
    if (!self || m_generation != g)
        co_return;
    ++m_generation;
    if (m_task == source)
        m_task.reset();
    clearProgressFields();
    if (cancelled || (failure && source->isCancelled())) {
        // A cancellation never shows an error nor blocks the next check.
    } else if (failure) {
        m_lastFailure = Date::now();
        m_error = QStringLiteral("Не удалось скачать: ") + describeException(failure);
    } else {
        m_done = true;
        m_lastFailure.reset();
        m_knownReady = t;
    }
    notify();
    Q_EMIT actionEnded();
}

QCoro::Task<> ModelPrefetch::runDelete(ASRModelTarget t, int g)
{
    QPointer<ModelPrefetch> self(this);
    const QString folder = t.folderURL(ModelSettings::current());
    auto job = [folder]() -> QCoro::Task<> {
        auto remove = [folder] { ModelFiles::removePathOrThrow(folder); };
        return runInBackground(remove);
    };
    std::exception_ptr failure;
    try {
        co_await ModelFetchGate::shared().withLock(job);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_generation != g)
        co_return;
    clearProgressFields();
    if (failure) {
        m_error = QStringLiteral("Не удалось удалить модель: ") + describeException(failure);
    } else {
        m_knownReady.reset();
        m_cancelledTarget = t;
        m_settledTarget = t;
    }
    notify();
    Q_EMIT actionEnded();
}

QCoro::Task<> ModelPrefetch::runInstall(QString file, ASRModelTarget t, int g)
{
    QPointer<ModelPrefetch> self(this);
    const QString folder = t.folderURL(ModelSettings::current());
    ModelProgressHandler handler = progressHandler(g);
    auto job = [file, t, folder, handler]() -> QCoro::Task<> {
        auto install = [file, t, folder, handler] { MirrorModelDownloader::installArchive(file, t, folder, handler); };
        return runInBackground(install);
    };
    const GateOutcome outcome = co_await runUnderGate(job);
    const bool cancelled = outcome.cancelled;
    const std::exception_ptr failure = outcome.failure;
    if (!self || m_generation != g)
        co_return;
    ++m_generation;
    clearProgressFields();
    if (cancelled) {
    } else if (failure) {
        m_error = QStringLiteral("Не удалось установить из файла: ") + describeException(failure);
    } else {
        m_done = true;
        m_lastFailure.reset();
        m_knownReady = t;
    }
    notify();
    Q_EMIT actionEnded();
}

} // namespace sayloom

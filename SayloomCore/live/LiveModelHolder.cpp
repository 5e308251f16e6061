#include "live/LiveModelHolder.h"

#include "speech/ModelFetchGate.h"
#include "speech/ParakeetTranscriptionService.h"
#include "speech/SpeechModelFiles.h"
#include "storage/LifecycleLog.h"

#include <QCoroTimer>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace sayloom {

namespace {

QString errorText(LiveModelError::Kind kind)
{
    switch (kind) {
    case LiveModelError::Kind::notCached:
        return QStringLiteral("модель распознавания не найдена в кэше");
    case LiveModelError::Kind::prewarmSkipped:
        return QStringLiteral("прогрев модели отменён");
    }
    return {};
}

bool isSkippedWarmUp(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LiveModelError &e) {
        return e.kind() == LiveModelError::Kind::prewarmSkipped;
    } catch (...) {
        return false;
    }
}

double secondsSince(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

struct LoadedModel {
    LiveModelHolder::Models models;
    std::chrono::steady_clock::time_point started;
};

// The body that runs while the gate is held.
QCoro::Task<LoadedModel> loadInGate(std::shared_ptr<SpeechModelFiles> models, std::shared_ptr<Actor> worker,
                                    ParakeetModel model, LiveModelHolder::Condition condition)
{
    const auto started = std::chrono::steady_clock::now();
    if (condition) {
        const bool go = co_await condition();
        if (!go)
            throw LiveModelError(LiveModelError::Kind::prewarmSkipped);
    }
    if (!models->isParakeetInstalled(model))
        throw LiveModelError(LiveModelError::Kind::notCached);
    const QString file = models->parakeetModelFile(model);
    auto job = [file] { return ParakeetTranscriptionService::loadContext(file); };
    LiveModelHolder::Models loaded = co_await worker->run(job);
    co_return LoadedModel{loaded, started};
}

QCoro::Task<LiveModelHolder::Models> standardLoad(std::shared_ptr<SpeechModelFiles> models, ModelFetchGate *gate,
                                                  std::shared_ptr<Actor> worker,
                                                  std::function<void(const QString &)> logLine, ParakeetModel model,
                                                  QString purpose, LiveModelHolder::Condition condition)
{
    const auto requested = std::chrono::steady_clock::now();
    auto body = [models, worker, model, condition] { return loadInGate(models, worker, model, condition); };
    const LoadedModel loaded = co_await gate->withLock(body);
    const auto now = std::chrono::steady_clock::now();
    const QString line = QStringLiteral("ЖИВАЯ РАСШИФРОВКА модель %1 загружена (%2): ожидание замка %3с, загрузка %4с")
                             .arg(SpeechModelFiles::displayName(model), purpose,
                                  QString::asprintf("%.1f", secondsSince(requested, loaded.started)),
                                  QString::asprintf("%.1f", secondsSince(loaded.started, now)));
    logLine(line);
    co_return loaded.models;
}

} // namespace

QCoro::Task<> LiveModelHolder::standardSleep(double seconds)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(std::chrono::milliseconds(static_cast<qint64>(std::ceil(std::max(0.0, seconds) * 1000.0))));
    co_await timer;
}

LiveModelError::LiveModelError(Kind kind) : Error(errorText(kind)), m_kind(kind) {}

LiveModelHolder::Loader LiveModelHolder::standardLoader(std::shared_ptr<SpeechModelFiles> models, ModelFetchGate *gate,
                                                        std::function<void(const QString &)> logLine)
{
    if (!logLine)
        logLine = [](const QString &line) { LifecycleLog::log(line); };
    auto worker = std::make_shared<Actor>(QStringLiteral("LiveModelLoader"));
    return [models, gate, worker, logLine](ParakeetModel model, QString purpose, Condition condition) {
        return standardLoad(models, gate, worker, logLine, model, purpose, condition);
    };
}

std::shared_ptr<LiveModelHolder> LiveModelHolder::create(Configuration configuration)
{
    return std::shared_ptr<LiveModelHolder>(new LiveModelHolder(std::move(configuration)));
}

std::shared_ptr<LiveModelHolder> LiveModelHolder::shared()
{
    static const std::shared_ptr<LiveModelHolder> holder = [] {
        Configuration configuration;
        configuration.load = standardLoader(SpeechModelFiles::standard(), &ModelFetchGate::shared());
        return create(configuration);
    }();
    return holder;
}

LiveModelHolder::LiveModelHolder(Configuration configuration)
    : Actor(QStringLiteral("LiveModelHolder")), m_configuration(std::move(configuration))
{
    if (!m_configuration.sleep)
        m_configuration.sleep = standardSleep;
}

LiveModelHolder::~LiveModelHolder()
{
    stopAndWait();
}

void LiveModelHolder::dropResident()
{
    m_resident.reset();
}

LiveModelHolder::Lookup LiveModelHolder::lookOrStartLoad(ParakeetModel model, bool warmUp)
{
    Lookup lookup;
    if (m_resident && m_resident->first == model) {
        lookup.resident = m_resident->second;
        return lookup;
    }
    if (auto found = m_loading.find(model); found != m_loading.end()) {
        lookup.pending = found->second.result;
        return lookup;
    }
    // Another model goes first when no other session needs it (a session's own acquire is
    // already counted).
    if (m_resident && m_users < (warmUp ? 1 : 2))
        dropResident();
    lookup.mine = std::make_shared<QPromise<Models>>();
    lookup.mine->start();
    lookup.id = m_nextLoadID++;
    m_loading[model] = Loading{lookup.id, lookup.mine->future()};
    return lookup;
}

QCoro::Task<LiveModelHolder::Models> LiveModelHolder::obtain(ParakeetModel model, QString purpose, Condition condition)
{
    const bool warmUp = bool(condition);
    for (;;) {
        auto look = [this, model, warmUp] { return lookOrStartLoad(model, warmUp); };
        Lookup lookup = co_await run(look);
        if (lookup.resident)
            co_return lookup.resident;
        if (lookup.pending) {
            std::exception_ptr failure;
            try {
                Models shared = co_await *lookup.pending;
                co_return shared;
            } catch (...) {
                failure = std::current_exception();
            }
            // A session that joined a skipped warm-up looks again and loads for itself.
            if (!warmUp && isSkippedWarmUp(failure))
                continue;
            std::rethrow_exception(failure);
        }

        std::shared_ptr<QPromise<Models>> promise = lookup.mine;
        const quint64 id = lookup.id;
        Models loaded;
        std::exception_ptr failure;
        try {
            loaded = co_await m_configuration.load(model, purpose, condition);
        } catch (...) {
            failure = std::current_exception();
        }
        auto settle = [this, model, id, loaded, failure] {
            if (!failure) {
                m_attempted.insert(model);
                m_resident = std::make_pair(model, loaded);
            }
            if (auto found = m_loading.find(model); found != m_loading.end() && found->second.id == id)
                m_loading.erase(found);
        };
        co_await run(settle);
        if (failure) {
            promise->setException(failure);
            promise->finish();
            std::rethrow_exception(failure);
        }
        promise->addResult(loaded);
        promise->finish();
        co_return loaded;
    }
}

QCoro::Task<LiveModelHolder::Models> LiveModelHolder::acquire(ParakeetModel model)
{
    auto count = [this] {
        ++m_users;
        ++m_dropGeneration;
    };
    co_await run(count);
    std::exception_ptr failure;
    Models models;
    try {
        const Condition none;
        const QString purpose = QStringLiteral("звонок");
        models = co_await obtain(model, purpose, none);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return models;
    auto undo = [this] {
        m_users = std::max(m_users - 1, 0);
        if (m_users == 0)
            dropResident();
    };
    co_await run(undo);
    std::rethrow_exception(failure);
}

QCoro::Task<> LiveModelHolder::release()
{
    const double grace = m_configuration.releaseGrace;
    auto step = [this, grace]() -> std::optional<quint64> {
        m_users = std::max(m_users - 1, 0);
        if (m_users > 0)
            return std::nullopt;
        if (grace <= 0) {
            dropResident();
            return std::nullopt;
        }
        return ++m_dropGeneration;
    };
    const std::optional<quint64> generation = co_await run(step);
    if (generation)
    {
        // Runs on by itself; the task object is not needed.
        QCoro::Task<> drop = dropAfterGrace(weak_from_this(), m_configuration.sleep, grace, *generation);
    }
}

QCoro::Task<> LiveModelHolder::dropAfterGrace(std::weak_ptr<LiveModelHolder> holder, Sleep sleep, double grace,
                                              quint64 generation)
{
    try {
        co_await sleep(grace);
    } catch (...) {
        // An interrupted wait still checks.
    }
    std::shared_ptr<LiveModelHolder> alive = holder.lock();
    if (!alive)
        co_return;
    LiveModelHolder *self = alive.get();
    auto check = [self, generation] {
        ++self->m_dropChecks;
        if (self->m_dropGeneration == generation && self->m_users == 0)
            self->dropResident();
    };
    try {
        co_await alive->run(check);
    } catch (...) {
        // The holder stopped meanwhile.
    }
}

QCoro::Task<> LiveModelHolder::prewarm(ParakeetModel model, Condition condition)
{
    auto seen = [this, model] { return m_attempted.count(model) > 0 || m_loading.count(model) > 0; };
    const bool skip = co_await run(seen);
    if (skip)
        co_return;
    std::exception_ptr failure;
    try {
        const QString purpose = QStringLiteral("прогрев");
        co_await obtain(model, purpose, condition);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && isSkippedWarmUp(failure))
        co_return;
    if (failure) {
        const QString line = QStringLiteral("ЖИВАЯ РАСШИФРОВКА: прогрев модели %1 не удался: %2")
                                 .arg(SpeechModelFiles::displayName(model), describeException(failure));
        const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
        LifecycleLog::log(line);
    }
    auto dropUnused = [this] {
        if (m_users == 0)
            dropResident();
    };
    co_await run(dropUnused);
}

QCoro::Task<LiveModelHolder::Status> LiveModelHolder::status()
{
    auto read = [this] {
        Status status;
        if (m_resident)
            status.resident = m_resident->first;
        status.users = m_users;
        status.attempted = m_attempted;
        status.loading = static_cast<int>(m_loading.size());
        status.dropChecks = m_dropChecks;
        return status;
    };
    co_return co_await run(read);
}

} // namespace sayloom

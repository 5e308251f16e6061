#pragma once

#include <QCoroTask>
#include <QByteArray>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace sayloom::testing {

// Folders of the source tree that tests read from.
QString testDataPath(const QString &relative);     // tests/data/<relative>
QString testModelPath(const QString &fileName);   // generated test models in third_party/
// Fills "<root>/Models" with the diarizer model folders (the online and the offline set) from the
// random-weight fixtures, as SAYLOOM_RESOURCE_DIR expects them; answers `root`.
QString placeDiarizerModels(const QString &root);

// Writes a file for a test (failing the test when it cannot) and answers its path.
QString writeTestFile(const QString &path, const QByteArray &bytes);
// A file of `size` bytes that takes no room on disk, for size limits; answers its path.
QString writeSparseFile(const QString &path, qint64 size);

// A fixed identifier that reads as its number: 00000000-0000-4000-8000-<n in 12 digits>.
inline QUuid fixedUuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Sets (or, with no value, removes) one environment variable for the life of the object, then
// puts back what was there.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char *name, const std::optional<QString> &value);
    EnvironmentVariable(const QString &name, const std::optional<QString> &value)
        : EnvironmentVariable(name.toLatin1().constData(), value)
    {
    }
    ~EnvironmentVariable();

    EnvironmentVariable(const EnvironmentVariable &) = delete;
    EnvironmentVariable &operator=(const EnvironmentVariable &) = delete;

private:
    QByteArray m_name;
    std::optional<QByteArray> m_previous;
};

// The process's local time zone (the TZ variable) for the life of the object.
class LocalTimeZone {
public:
    explicit LocalTimeZone(const QString &zone);
    ~LocalTimeZone();

    LocalTimeZone(const LocalTimeZone &) = delete;
    LocalTimeZone &operator=(const LocalTimeZone &) = delete;

private:
    EnvironmentVariable m_variable;
};

// How long a wait for something that must happen may take before the test counts it as hung. It
// guards against hangs only: on a heavily loaded machine real work can take many times its usual
// time, so it stays well above any normal duration and below the test runner's 300 s limit.
inline constexpr std::chrono::milliseconds hangGuard = std::chrono::seconds(240);

// Runs the event loop until `predicate` holds or the time is up; returns whether it held.
bool waitUntil(const std::function<bool()> &predicate, std::chrono::milliseconds timeout = hangGuard);

namespace detail {

template <class T>
struct SyncState {
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

struct VoidResult {};

template <class T>
QCoro::Task<> drive(QCoro::Task<T> &task, SyncState<T> &state)
{
    try {
        state.value.emplace(co_await task);
    } catch (...) {
        state.error = std::current_exception();
    }
    state.done = true;
    state.loop.quit();
}

inline QCoro::Task<> driveVoid(QCoro::Task<> &task, SyncState<VoidResult> &state)
{
    try {
        co_await task;
        state.value.emplace();
    } catch (...) {
        state.error = std::current_exception();
    }
    state.done = true;
    state.loop.quit();
}

void failStuckCoroutine();

template <class T>
void waitFor(SyncState<T> &state, std::chrono::milliseconds timeout)
{
    if (!state.done) {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &state.loop, [&state] { state.loop.exit(1); });
        watchdog.start(timeout);
        state.loop.exec();
    }
    // The coroutine frame still points at `state`: unwinding would corrupt memory, so stop here.
    if (!state.done)
        failStuckCoroutine();
}

} // namespace detail

// Drives a coroutine to its end from a test body, rethrowing what it threw. A coroutine that does
// not finish in time ends the test program with a message.
template <class T>
T runSync(QCoro::Task<T> task, std::chrono::milliseconds timeout = hangGuard)
{
    detail::SyncState<T> state;
    auto driver = detail::drive(task, state);
    detail::waitFor(state, timeout);
    if (state.error)
        std::rethrow_exception(state.error);
    return std::move(*state.value);
}

inline void runSync(QCoro::Task<> task, std::chrono::milliseconds timeout = hangGuard)
{
    detail::SyncState<detail::VoidResult> state;
    auto driver = detail::driveVoid(task, state);
    detail::waitFor(state, timeout);
    if (state.error)
        std::rethrow_exception(state.error);
}

} // namespace sayloom::testing

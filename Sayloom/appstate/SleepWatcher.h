#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>

namespace sayloom {

// Runs a piece of work before the system sleeps. It holds a delay inhibitor of logind
// (`Inhibit("sleep", …, "delay")`) so that the system waits; on `PrepareForSleep(true)` it runs
// the handler and releases the lock when the handler's work is done; after
// `PrepareForSleep(false)` it takes the lock again. Without logind it logs once and does nothing.
class SleepWatcher : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<>()>;

    SleepWatcher(QDBusConnection systemBus, Handler handler, QObject *parent = nullptr);

    bool holdsInhibitor() const { return m_inhibitor.isValid(); }

Q_SIGNALS:
    // The lock was taken (after start-up or wake) or released (after the handler's work).
    void inhibitorChanged(bool held);

private Q_SLOTS:
    void prepareForSleep(bool goingToSleep);

private:
    QCoro::Task<> takeInhibitor();
    QCoro::Task<> runBeforeSleep();
    void reportUnavailable(const QString &reason);

    QDBusConnection m_bus;
    Handler m_handler;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_reportedUnavailable = false;
    bool m_sleeping = false;
};

} // namespace sayloom

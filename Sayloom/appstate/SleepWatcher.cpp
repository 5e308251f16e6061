#include "SleepWatcher.h"

#include "foundation/Log.h"

#include <QCoroDBus>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

const QString logindService = u"org.freedesktop.login1"_s;
const QString logindPath = u"/org/freedesktop/login1"_s;
const QString logindManager = u"org.freedesktop.login1.Manager"_s;

} // namespace

SleepWatcher::SleepWatcher(QDBusConnection systemBus, Handler handler, QObject *parent)
    : QObject(parent), m_bus(std::move(systemBus)), m_handler(std::move(handler))
{
    if (!m_bus.isConnected()) {
        reportUnavailable(u"системная шина D-Bus недоступна"_s);
        return;
    }
    if (!m_bus.connect(logindService, logindPath, logindManager, u"PrepareForSleep"_s, this, SLOT(prepareForSleep(bool)))) {
        reportUnavailable(m_bus.lastError().message());
        return;
    }
    takeInhibitor();
}

void SleepWatcher::reportUnavailable(const QString &reason)
{
    if (m_reportedUnavailable)
        return;
    m_reportedUnavailable = true;
    Log::write(u"SleepWatcher", QString(u"logind недоступен, запись перед сном не завершается: "_s + reason));
}

QCoro::Task<> SleepWatcher::takeInhibitor()
{
    if (m_inhibitor.isValid())
        co_return;
    QPointer<SleepWatcher> self(this);
    QDBusMessage call = QDBusMessage::createMethodCall(logindService, logindPath, logindManager, u"Inhibit"_s);
    call << u"sleep"_s << u"Sayloom"_s << u"Завершить запись перед сном"_s << u"delay"_s;
    const QDBusPendingCall pending = m_bus.asyncCall(call);
    const QDBusMessage answer = co_await pending;
    const QDBusReply<QDBusUnixFileDescriptor> reply(answer);
    if (!self)
        co_return;
    if (!reply.isValid()) {
        reportUnavailable(reply.error().message());
        co_return;
    }
    // A wake that came while the request was on its way needs no second lock.
    if (m_inhibitor.isValid())
        co_return;
    m_inhibitor = reply.value();
    Q_EMIT inhibitorChanged(true);
}

void SleepWatcher::prepareForSleep(bool goingToSleep)
{
    if (goingToSleep) {
        if (!m_sleeping) {
            m_sleeping = true;
            runBeforeSleep();
        }
        return;
    }
    m_sleeping = false;
    takeInhibitor();
}

QCoro::Task<> SleepWatcher::runBeforeSleep()
{
    QPointer<SleepWatcher> self(this);
    if (m_handler) {
        try {
            co_await m_handler();
        } catch (const std::exception &error) {
            Log::write(u"SleepWatcher", QString(u"работа перед сном не удалась: "_s + QString::fromUtf8(error.what())));
        }
    }
    if (!self || !m_inhibitor.isValid())
        co_return;
    m_inhibitor = QDBusUnixFileDescriptor();
    Q_EMIT inhibitorChanged(false);
}

} // namespace sayloom

#pragma once

// Stand-ins for the system services the application talks to over D-Bus, on a private bus of the
// test: logind (sleep inhibitors and PrepareForSleep) and the desktop notification service.

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariantMap>

#include <poll.h>
#include <unistd.h>

namespace sayloom::testing {

using namespace Qt::StringLiterals;

// A private bus of this test, started and stopped by its process id.
class PrivateBus {
public:
    PrivateBus()
    {
        m_daemon.setProgram(QStandardPaths::findExecutable(u"dbus-daemon"_s));
        m_daemon.setArguments({u"--session"_s, u"--nofork"_s, u"--print-address=1"_s,
                               u"--address=unix:dir="_s + m_folder.path()});
        m_daemon.start();
        if (m_daemon.waitForStarted() && waitUntil([this] { return m_daemon.canReadLine(); }))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
    const QString &address() const { return m_address; }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
};

// Stands in for logind on the private bus: hands out inhibitor descriptors (the write end of a
// pipe, whose read end sees a hang-up once every copy was closed) and emits PrepareForSleep.
class LogindStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit LogindStandIn(QDBusConnection bus) : m_bus(std::move(bus))
    {
        m_bus.registerObject(u"/org/freedesktop/login1"_s, this, QDBusConnection::ExportAllSlots);
        m_bus.registerService(u"org.freedesktop.login1"_s);
    }
    ~LogindStandIn() override
    {
        for (int fd : std::as_const(m_readEnds))
            ::close(fd);
    }

    void prepareForSleep(bool sleeping)
    {
        QDBusMessage signal = QDBusMessage::createSignal(u"/org/freedesktop/login1"_s, u"org.freedesktop.login1.Manager"_s,
                                                         u"PrepareForSleep"_s);
        signal << sleeping;
        m_bus.send(signal);
    }
    int inhibitorsGiven() const { return int(m_readEnds.size()); }
    // Whether the latest inhibitor is still held by someone.
    bool latestHeld() const
    {
        if (m_readEnds.isEmpty())
            return false;
        pollfd entry{m_readEnds.last(), POLLIN, 0};
        return ::poll(&entry, 1, 0) == 0;
    }
    QStringList lastRequest;

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        lastRequest = {what, who, why, mode};
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        m_readEnds.append(ends[0]);
        QDBusUnixFileDescriptor handed(ends[1]);   // a copy goes to the caller
        ::close(ends[1]);
        return handed;
    }

private:
    QDBusConnection m_bus;
    QList<int> m_readEnds;
};

// Stands in for the desktop notification service: keeps every notification it was sent.
class NotificationsStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationsStandIn(QDBusConnection bus) : m_bus(std::move(bus))
    {
        m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots);
        m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // Title and body of each notification, in order.
    QList<std::pair<QString, QString>> received;

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(appName);
        Q_UNUSED(replacesId);
        Q_UNUSED(icon);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        Q_UNUSED(timeout);
        received.append({summary, body});
        return uint(received.size());
    }

private:
    QDBusConnection m_bus;
};

} // namespace sayloom::testing

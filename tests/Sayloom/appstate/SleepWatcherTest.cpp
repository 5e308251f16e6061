#include "TestSupport.h"

#include "appstate/SleepWatcher.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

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

class Gate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

} // namespace

TEST(SleepWatcher, HoldsTheLockUntilTheWorkIsDoneAndTakesItAgainAfterWake)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    EnvironmentVariable systemBus("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    LogindStandIn logind(QDBusConnection::connectToBus(bus.address(), u"logind-stand-in"_s));
    const QDBusConnection watcherBus = QDBusConnection::connectToBus(bus.address(), u"sleep-watcher"_s);

    Gate gate;
    bool working = false;
    int runs = 0;
    SleepWatcher watcher(watcherBus, [&]() -> QCoro::Task<> {
        working = true;
        ++runs;
        co_await qCoro(&gate, &Gate::opened);
        working = false;
    });

    ASSERT_TRUE(waitUntil([&] { return watcher.holdsInhibitor() && logind.latestHeld(); }));
    EXPECT_EQ(logind.lastRequest.first(), u"sleep"_s);
    EXPECT_EQ(logind.lastRequest.last(), u"delay"_s);

    logind.prepareForSleep(true);
    ASSERT_TRUE(waitUntil([&] { return working; }));
    // The lock stays while the handler works.
    EXPECT_TRUE(logind.latestHeld());
    EXPECT_TRUE(watcher.holdsInhibitor());

    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !logind.latestHeld(); }));
    EXPECT_FALSE(working);
    EXPECT_FALSE(watcher.holdsInhibitor());
    EXPECT_EQ(logind.inhibitorsGiven(), 1);

    logind.prepareForSleep(false);
    ASSERT_TRUE(waitUntil([&] { return logind.inhibitorsGiven() == 2 && logind.latestHeld() && watcher.holdsInhibitor(); }));
    EXPECT_EQ(runs, 1);

    QDBusConnection::disconnectFromBus(u"sleep-watcher"_s);
    QDBusConnection::disconnectFromBus(u"logind-stand-in"_s);
}

TEST(SleepWatcher, WithoutLogindHoldsNothing)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    const QDBusConnection watcherBus = QDBusConnection::connectToBus(bus.address(), u"lonely-watcher"_s);
    bool ran = false;
    SleepWatcher watcher(watcherBus, [&]() -> QCoro::Task<> {
        ran = true;
        co_return;
    });
    SleepWatcher unconnected(QDBusConnection(u"no-bus"_s), {});
    // The refused request comes back as an error; nothing is held and nothing runs.
    QDBusMessage ping = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                       u"org.freedesktop.DBus"_s, u"GetId"_s);
    const QDBusMessage answer = QDBusConnection(watcherBus).call(ping);
    EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage);
    QCoreApplication::processEvents();
    EXPECT_FALSE(watcher.holdsInhibitor());
    EXPECT_FALSE(unconnected.holdsInhibitor());
    EXPECT_FALSE(ran);
    QDBusConnection::disconnectFromBus(u"lonely-watcher"_s);
}

#include "SleepWatcherTest.moc"

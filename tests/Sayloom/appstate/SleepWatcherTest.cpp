#include "BusStandIns.h"
#include "Gate.h"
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


#pragma once

// What the recording-flow tests share: a clock the test moves (every delay of the state waits on
// it), a recorder double at the `RecordingControlling` seam, and a state over a real store file,
// real in-memory settings and a microphone-user registry of its own, whose lifecycle-log lines
// the tests read.

#include "AppStateStore.h"
#include "BusStandIns.h"
#include "Gate.h"
#include "TestSupport.h"

#include "appstate/AppState.h"
#include "capture/MicListenerRegistry.h"
#include "capture/RecordingLifecycleLog.h"
#include "foundation/Error.h"
#include "records/Records.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QCoroSignal>
#include <QObject>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace sayloom::testing {

using namespace Qt::StringLiterals;

// A clock the test moves by hand. A sleeper wakes once the clock reached its deadline; each
// sleeper's gate opens exactly once.
class TestClock : public QObject {
    Q_OBJECT
public:
    double now = 1'772'746'200;   // 2026-03-05 21:30 UTC

    QCoro::Task<> sleep(double seconds)
    {
        auto gate = std::make_shared<Gate>();
        m_sleepers.push_back({now + seconds, gate});
        co_await qCoro(gate.get(), &Gate::opened);
        ++m_woken;
    }
    // Moves the clock and runs every sleeper that became due.
    void advance(double seconds)
    {
        now += seconds;
        std::vector<std::shared_ptr<Gate>> due;
        for (auto it = m_sleepers.begin(); it != m_sleepers.end();) {
            if (it->first <= now) {
                due.push_back(it->second);
                it = m_sleepers.erase(it);
            } else {
                ++it;
            }
        }
        const int target = m_woken + int(due.size());
        for (const std::shared_ptr<Gate> &gate : due)
            gate->open();
        waitUntil([this, target] { return m_woken >= target; });
    }
    size_t sleepers() const { return m_sleepers.size(); }

private:
    std::vector<std::pair<double, std::shared_ptr<Gate>>> m_sleepers;
    int m_woken = 0;
};

// The recorder at its seam: starts at once (or fails, or waits for the test), and answers the
// artifacts of a recording whose tracks began `trackDelay` seconds after the request.
class RecorderDouble : public RecordingControlling {
public:
    RecorderDouble(TestClock &clock, QString recordingsRoot) : m_clock(clock), m_root(std::move(recordingsRoot)) {}

    std::optional<QString> failStartWith;
    bool holdStart = false;
    bool holdStop = false;
    bool noArtifacts = false;
    double trackDelay = 0.8;
    double outageSeconds = 0;
    QStringList startedFolders;
    std::vector<SystemCaptureScope> scopes;
    int stops = 0;
    Gate startGate;
    Gate stopGate;
    bool startWaiting = false;
    bool stopWaiting = false;

    QCoro::Task<> start(QString folderName, SystemCaptureScope scope) override
    {
        startedFolders.append(folderName);
        scopes.push_back(scope);
        const double requestedAt = m_clock.now;
        if (holdStart) {
            startWaiting = true;
            co_await qCoro(&startGate, &Gate::opened);
            startWaiting = false;
            if (m_overtaken) {
                m_overtaken = false;
                throw RecordingCancelledError();
            }
        }
        if (failStartWith)
            throw SimpleError(*failStartWith);
        m_folder = folderName;
        m_startedAt = requestedAt + trackDelay;
    }

    std::optional<QString> systemFilterSummary() const override { return u"весь звук"_s; }

    QCoro::Task<std::optional<RecordingArtifacts>> stop() override
    {
        ++stops;
        if (startWaiting) {
            m_overtaken = true;
            startGate.open();
        }
        if (holdStop) {
            stopWaiting = true;
            co_await qCoro(&stopGate, &Gate::opened);
            stopWaiting = false;
        }
        if (!m_folder || noArtifacts) {
            m_folder.reset();
            co_return std::optional<RecordingArtifacts>();
        }
        RecordingArtifacts artifacts;
        artifacts.folderName = *m_folder;
        artifacts.micURL = m_root + u'/' + *m_folder + u"/mic.m4a"_s;
        artifacts.systemURL = m_root + u'/' + *m_folder + u"/system.m4a"_s;
        artifacts.startedAt = Date(m_startedAt);
        artifacts.duration = m_clock.now - m_startedAt;
        artifacts.systemOutageSeconds = outageSeconds;
        m_folder.reset();
        co_return std::optional<RecordingArtifacts>(artifacts);
    }

private:
    TestClock &m_clock;
    QString m_root;
    std::optional<QString> m_folder;
    double m_startedAt = 0;
    bool m_overtaken = false;
};

// The applications behind the holder keys the tests use.
inline std::optional<CallApp> testApp(const QString &key)
{
    static const std::map<QString, CallApp> apps = {
        {u"zoom"_s, {u"Zoom"_s, u"zoom"_s}},
        {u"pid:4242"_s, {u"Zoom"_s, u"zoom"_s}},
        {u"telegram-desktop"_s, {u"Telegram"_s, u"telegram-desktop"_s}},
        {u"obs"_s, {u"OBS"_s, u"obs"_s}},
    };
    const auto found = apps.find(key);
    return found == apps.end() ? std::nullopt : std::optional(found->second);
}

// A private session bus with the notification stand-in on it, for the state's alarms.
class NotificationBus {
public:
    NotificationBus() : service(QDBusConnection::connectToBus(bus.address(), u"notifications"_s)) {}
    ~NotificationBus()
    {
        QDBusConnection::disconnectFromBus(u"state-notifications"_s);
        QDBusConnection::disconnectFromBus(u"notifications"_s);
    }
    // Points the state's alarms at this bus.
    void use(AppState::Options &options) const
    {
        const QString address = bus.address();
        options.alarm.sessionBus = [address] { return QDBusConnection::connectToBus(address, u"state-notifications"_s); };
    }

    PrivateBus bus;
    NotificationsStandIn service;
};

class RecordingFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppSettings::StorageLocation::setCustomDataDirectory(store.folder());
        StoreHealth::shared().reset();
        RecordingLifecycleLog::setWriter([this](const QString &line) {
            std::lock_guard guard(m_linesMutex);
            m_lines.append(line);
        });
    }
    void TearDown() override
    {
        m_state.reset();
        RecordingLifecycleLog::setWriter({});
        AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
        StoreHealth::shared().reset();
    }

    // The state under test; `configure` may change the options first.
    AppState &makeState(const std::function<void(AppState::Options &)> &configure = {})
    {
        AppState::Options options;
        options.headless = true;
        options.container = store.sharedContainer();
        options.now = [this] { return Date(clock.now); };
        options.delay = [this](double seconds) { return clock.sleep(seconds); };
        CallDetector::Probe probe;
        probe.holders = [this] { return holdersNow; };
        probe.defaultInput = [this] { return inputNow; };
        options.callProbe = probe;
        options.micListeners = &registry;
        options.resolveCallApp = testApp;
        options.otherRunningCopies = [this] { return otherCopies; };
        options.alarm.playSound = [this] { ++sounds; };
        options.alarm.sessionBus = [] { return QDBusConnection(u"no-notification-bus"_s); };
        options.presentAlert = [this](const QString &title, const QString &text) { alerts.append({title, text}); };
        options.presentNotice = [this](const QString &title, const QString &text) { notices.append({title, text}); };
        options.systemBus = [] { return QDBusConnection(u"no-system-bus"_s); };
        if (configure)
            configure(options);
        m_state = std::make_unique<AppState>(recorder, std::move(options));
        return *m_state;
    }

    SettingsStore &settings() { return m_settings.store(); }
    QStringList lines()
    {
        std::lock_guard guard(m_linesMutex);
        return m_lines;
    }
    QStringList linesStartingWith(const QString &prefix)
    {
        QStringList found;
        for (const QString &line : lines())
            if (line.startsWith(prefix))
                found.append(line);
        return found;
    }
    void clearLines()
    {
        std::lock_guard guard(m_linesMutex);
        m_lines.clear();
    }
    QList<Meeting> meetings()
    {
        return store.context().fetch(FetchDescriptor<Meeting>());
    }
    std::optional<Meeting> meeting(const QUuid &id)
    {
        for (const Meeting &meeting : meetings())
            if (meeting.id() == id)
                return meeting;
        return std::nullopt;
    }
    // A holder report of the call detector at the clock's moment.
    void report(const std::set<QString> &holders, std::optional<Date> inputChangedAt = std::nullopt)
    {
        holdersNow = holders;
        m_state->handleMicHolders(holders, Date(clock.now), inputChangedAt);
    }

    AppSettings::StoreOverride m_settings;
    AppStateStore store;
    TestClock clock;
    std::shared_ptr<RecorderDouble> recorder = std::make_shared<RecorderDouble>(clock, store.recordingsRoot());
    MicListenerRegistry registry{std::make_shared<InMemoryMicListenerStore>(), testApp};
    std::set<QString> holdersNow;
    std::optional<InputDevice> inputNow = InputDevice{u"alsa_input.usb-headset"_s, false};
    int otherCopies = 0;
    int sounds = 0;
    QList<std::pair<QString, QString>> alerts;
    QList<std::pair<QString, QString>> notices;
    // Ends the state (and its tasks' interest in it).
    void dropState() { m_state.reset(); }

    std::unique_ptr<AppState> m_state;

private:
    std::mutex m_linesMutex;
    QStringList m_lines;
};

} // namespace sayloom::testing

#include "CaptureTestSupport.h"
#include "TestSupport.h"

#include "capture/DisplaySleepBlocker.h"
#include "capture/MeetingTrackFiles.h"
#include "capture/MicListenerRegistry.h"
#include "capture/RecordingControlling.h"
#include "capture/SerialQueue.h"
#include "records/Meeting.h"
#include "settings/AppSettings.h"
#include "capture/SystemCaptureScope.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QCoroTimer>
#include <QTimer>

#include <sys/stat.h>

#include <thread>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

CallAppResolver resolverOf(std::map<QString, CallApp> apps)
{
    return [apps](const QString &key) -> std::optional<CallApp> {
        auto found = apps.find(key);
        return found == apps.end() ? std::nullopt : std::optional<CallApp>(found->second);
    };
}

SystemCaptureApp app(const QString &bundle, int pid, std::optional<QString> outer = std::nullopt)
{
    SystemCaptureApp result;
    result.bundleID = bundle;
    result.pid = pid;
    result.outerBundleID = std::move(outer);
    return result;
}

int modeOf(const QString &path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return int(status.st_mode & 07777);
}

} // namespace

TEST(SystemCaptureScope, PlansAndTheirDescriptions)
{
    const CallAppResolver resolve = resolverOf({{QStringLiteral("pid:10"), {QStringLiteral("Толк"), QStringLiteral("talk")}},
                                                {QStringLiteral("talk"), {QStringLiteral("Толк"), QStringLiteral("talk")}},
                                                {QStringLiteral("pid:30"), {QStringLiteral("Без имени"), std::nullopt}},
                                                {QStringLiteral("pid:40"), {QStringLiteral("Браузер"), QStringLiteral("firefox")}}});
    const std::vector<SystemCaptureApp> running{app(QStringLiteral("talk"), 10), app(QStringLiteral("talk"), 11),
                                                app(QStringLiteral("music"), 20), app(QString(), 30),
                                                app(QStringLiteral("firefox-helper"), 41, QStringLiteral("firefox"))};

    // No call, no exclusions: the whole output.
    const SystemCaptureScope plain(std::nullopt, {}, {}, resolve);
    EXPECT_EQ(SystemCaptureScope::describe(plain.plan(running)), QStringLiteral("весь дисплей, исключены: []"));

    // Call tokens that resolve to running applications: only those, every process of them.
    const SystemCaptureScope call(std::set<QString>{QStringLiteral("pid:10")}, {QStringLiteral("pid:10")}, {}, resolve);
    ASSERT_TRUE(call.callApps());
    EXPECT_EQ(*call.callApps(), std::set<QString>{QStringLiteral("talk")});
    const auto callPlan = call.plan(running);
    ASSERT_TRUE(std::holds_alternative<SystemCaptureScope::OnlyCallApps>(callPlan));
    EXPECT_EQ(std::get<SystemCaptureScope::OnlyCallApps>(callPlan).apps.size(), 2u);
    EXPECT_EQ(SystemCaptureScope::describe(callPlan), QStringLiteral("приложения звонка: [talk talk]"));

    // A token that resolves to nothing: the whole output, the token named as not found.
    const SystemCaptureScope unknown(std::set<QString>{QStringLiteral("pid:99")}, {}, {}, resolve);
    EXPECT_FALSE(unknown.callApps());
    EXPECT_EQ(SystemCaptureScope::describe(unknown.plan(running)), QStringLiteral("весь дисплей (не нашлось: pid:99), исключены: []"));

    // A call application that plays nothing now.
    const SystemCaptureScope silent(std::set<QString>{QStringLiteral("pid:40")}, {}, {}, resolve);
    EXPECT_EQ(SystemCaptureScope::describe(silent.plan(running)), QStringLiteral("весь дисплей (не нашлось: firefox), исключены: []"));

    // A "pid:" token of an application without identity stays the token and matches by process.
    const SystemCaptureScope anonymous(std::set<QString>{QStringLiteral("pid:30")}, {}, {}, resolve);
    EXPECT_EQ(SystemCaptureScope::describe(anonymous.plan(running)), QStringLiteral("приложения звонка: [pid:30]"));

    // Exclusions: left out, unless the application holds the microphone; helpers by their application.
    const SystemCaptureScope excluded(std::nullopt, {QStringLiteral("talk")},
                                      {QStringLiteral("music"), QStringLiteral("talk"), QStringLiteral("firefox")}, resolve);
    EXPECT_TRUE(excluded.protectedKeys().contains(QStringLiteral("talk")));
    EXPECT_EQ(SystemCaptureScope::describe(excluded.plan(running)), QStringLiteral("весь дисплей, исключены: [firefox-helper music]"));
}

TEST(SystemCaptureScope, PeakAndHealth)
{
    const float floats[] = {0.1f, -0.5f, 0.25f};
    EXPECT_FLOAT_EQ(*SystemCaptureScope::peakLevel(floats, 3), 0.5f);
    const int16_t integers[] = {100, -32768, 5};
    EXPECT_FLOAT_EQ(*SystemCaptureScope::peakLevel(integers, 3), 1.0f);
    EXPECT_FALSE(SystemCaptureScope::peakLevel(static_cast<const float *>(nullptr), 0));
    EXPECT_EQ(SystemCaptureScope::healthText(1.0f, 10.0), QStringLiteral("буферы идут, пик 0 dBFS"));
    EXPECT_EQ(SystemCaptureScope::healthText(0.0f, 10.5), QStringLiteral("буферы не идут 10 с, цифровой ноль"));
    EXPECT_EQ(SystemCaptureScope::healthText(0.001f, 2), QStringLiteral("буферы идут, пик -60 dBFS"));
}

TEST(MicListenerCatalog, MergeRules)
{
    using MicListenerCatalog::Resolution;
    const Date t1(1'800'000'000), t2(1'800'000'060);
    EXPECT_EQ(MicListenerCatalog::fallbackName(QStringLiteral("pid:4321")), QStringLiteral("Процесс без bundle id (4321)"));
    EXPECT_EQ(MicListenerCatalog::fallbackName(QStringLiteral("com.apple.WebKit.GPU")), QStringLiteral("Звонок в браузере"));
    EXPECT_EQ(MicListenerCatalog::fallbackName(QStringLiteral("zoom")), QString());

    // An unresolved process: unstable, named by its id, never with more than its own token.
    auto list = MicListenerCatalog::merge({}, {QStringLiteral("pid:4321")}, {}, t1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, QStringLiteral("Процесс без bundle id (4321)"));
    EXPECT_FALSE(list[0].isStable);
    EXPECT_EQ(list[0].tokens, QStringList{QStringLiteral("pid:4321")});

    // The process is later known as a program: the entry folds into the program's, earliest first sighting kept.
    const std::map<QString, Resolution> known{{QStringLiteral("pid:4321"), {QStringLiteral("zoom"), QStringLiteral("Zoom"), true}}};
    list = MicListenerCatalog::merge(list, {QStringLiteral("pid:4321")}, known, t2);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].key, QStringLiteral("zoom"));
    EXPECT_EQ(list[0].firstSeen, t1);
    EXPECT_EQ(list[0].lastSeen, t2);
    EXPECT_TRUE(list[0].isStable);

    // Thirteen tokens keep the newest twelve.
    MicListener many{QStringLiteral("x"), QStringLiteral("X"), {}, t1, t1, true};
    for (int i = 0; i < 12; ++i)
        many.tokens << QStringLiteral("t%1").arg(i);
    list = MicListenerCatalog::merge({many}, {QStringLiteral("t12")}, {{QStringLiteral("t12"), {QStringLiteral("x"), QStringLiteral("X"), true}}}, t2);
    EXPECT_EQ(list[0].tokens.size(), 12);
    EXPECT_EQ(list[0].tokens.first(), QStringLiteral("t1"));
    EXPECT_EQ(list[0].tokens.last(), QStringLiteral("t12"));

    // Over 100 entries the oldest unstable one goes.
    std::vector<MicListener> full;
    for (int i = 0; i < 100; ++i)
        full.push_back({QStringLiteral("app%1").arg(i, 3, 10, QLatin1Char('0')), QString(), {}, Date(1000 + i), Date(1000 + i), i != 50});
    list = MicListenerCatalog::merge(full, {QStringLiteral("newcomer")}, {}, t2);
    EXPECT_EQ(list.size(), 100u);
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](const MicListener &l) { return l.key == QStringLiteral("app050"); }));
    EXPECT_EQ(list.front().key, QStringLiteral("newcomer"));
}

TEST(MicListenerRegistry, StoredFormAndExclusions)
{
    auto store = std::make_shared<InMemoryMicListenerStore>();
    const CallAppResolver resolve = resolverOf({{QStringLiteral("pid:77"), {QStringLiteral("Толк"), QStringLiteral("talk")}}});
    {
        MicListenerRegistry registry(store, {});
        registry.noteHolders({QStringLiteral("pid:77")});
        registry.setIgnored(QStringLiteral("pid:77"), true);
        const int writes = store->writes;
        registry.noteHolders({QStringLiteral("pid:77")});   // same minute, same list: nothing written
        EXPECT_EQ(store->writes, writes);
        registry.noteHolders({});
        EXPECT_EQ(store->writes, writes);
    }
    const QByteArray stored = *store->data(MicListenerRegistry::listenersKey);
    EXPECT_TRUE(stored.startsWith("[{\"firstSeen\":"));
    const auto decoded = MicListenerCatalog::decode(stored);
    ASSERT_TRUE(decoded);
    // Times are seconds since 2001 in the stored form.
    EXPECT_LT(QJsonDocument::fromJson(stored).array().at(0).toObject().value(QStringLiteral("lastSeen")).toDouble(), 1e9);

    // Reloaded: the process is now known as an application, so entry and exclusion move to it.
    MicListenerRegistry registry(store, resolve);
    EXPECT_EQ(registry.listeners(), *decoded);
    int notices = 0;
    QObject::connect(&registry, &MicListenerRegistry::exclusionsChanged, [&] { ++notices; });
    registry.noteHolders({QStringLiteral("pid:77")});
    ASSERT_EQ(registry.listeners().size(), 1u);
    EXPECT_EQ(registry.listeners()[0].key, QStringLiteral("talk"));
    EXPECT_EQ(registry.ignoredKeys(), std::set<QString>{QStringLiteral("talk")});
    EXPECT_EQ(notices, 0);
    EXPECT_TRUE(registry.removingIgnored({QStringLiteral("pid:77")}).empty());
    registry.setIgnored(QStringLiteral("talk"), true);
    registry.setIgnored(QString(), true);
    EXPECT_EQ(notices, 0);
    registry.setIgnored(QStringLiteral("talk"), false);
    EXPECT_EQ(notices, 1);
    registry.clear();
    EXPECT_TRUE(registry.listeners().empty());
    EXPECT_EQ(registry.cacheSize(), 0u);

    // A stored list with an entry lacking a member loads as empty.
    store->setData(MicListenerRegistry::listenersKey, R"([{"key":"a","name":"","firstSeen":1,"lastSeen":2,"isStable":true}])");
    MicListenerRegistry broken(store, {});
    EXPECT_TRUE(broken.listeners().empty());
}

TEST(CaptureStartLedger, StopsOvertakeStarts)
{
    CaptureStartLedger ledger;
    EXPECT_FALSE(ledger.abandon());
    const int64_t first = ledger.begin();
    EXPECT_TRUE(ledger.abandon());
    EXPECT_FALSE(ledger.claim(first));
    EXPECT_FALSE(ledger.accepts(first));
    const int64_t second = ledger.begin();
    const int64_t third = ledger.begin();   // a newer start makes the older one stale without abandoning it
    EXPECT_FALSE(ledger.claim(second));
    EXPECT_TRUE(ledger.accepts(second));
    EXPECT_TRUE(ledger.claim(third));
    EXPECT_FALSE(ledger.claim(third));
}

TEST(RecordingFolder, WritabilityCheck)
{
    QTemporaryDir root;
    const QString nested = QDir(root.path()).filePath(QStringLiteral("a/b/meeting"));
    RecordingFolder::ensureWritable(nested);
    EXPECT_EQ(modeOf(nested), 0700);
    EXPECT_FALSE(QFile::exists(QDir(nested).filePath(QStringLiteral(".sl-write-probe"))));

    const QString locked = QDir(root.path()).filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(locked));
    ::chmod(QFile::encodeName(locked).constData(), 0500);
    RecordingFolder::ensureWritable(locked);
    EXPECT_EQ(modeOf(locked), 0700);

    EXPECT_THROW(RecordingFolder::ensureWritable(QStringLiteral("/proc/sayloom-meeting")), SimpleError);
    try {
        RecordingFolder::ensureWritable(QStringLiteral("/proc/1"));
        ADD_FAILURE() << "a folder without room for files passed";
    } catch (const RecordingFolder::NotWritable &error) {
        EXPECT_EQ(error.path(), QStringLiteral("/proc/1"));
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("В папку записи нельзя записать файлы (")));
        EXPECT_TRUE(error.message().endsWith(QStringLiteral("Звонок не записался бы — проверьте права на /proc/1 и место на диске.")));
    }
    EXPECT_EQ(RecordingFolder::folderPath(QStringLiteral("/r"), QStringLiteral("F0E1")), QStringLiteral("/r/F0E1"));
    EXPECT_THROW(RecordingFolder::folderPath(QStringLiteral("/r"), QStringLiteral("..")), RecordingFolder::InvalidName);
}

TEST(MeetingTrackFiles, LookupsStayInsideTheMeetingFolder)
{
    QTemporaryDir root;
    const QString folder = QDir(root.path()).filePath(QStringLiteral("M1"));
    QDir().mkpath(folder);
    auto touch = [&](const QString &name, int bytes) {
        QFile file(QDir(folder).filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(bytes, 'x'));
    };
    touch(QStringLiteral("mic.caf"), 10);
    touch(QStringLiteral("system.m4a"), 30);
    const std::optional<QString> meeting = QStringLiteral("M1");
    EXPECT_EQ(MeetingTrackFiles::existingTrackURLs(root.path(), meeting),
              QStringList({QDir(folder).filePath(QStringLiteral("mic.caf")), QDir(folder).filePath(QStringLiteral("system.m4a"))}));
    touch(QStringLiteral("mic.m4a"), 20);
    EXPECT_EQ(MeetingTrackFiles::existingTrackURLs(root.path(), meeting).first(), QDir(folder).filePath(QStringLiteral("mic.m4a")));
    EXPECT_EQ(MeetingTrackFiles::largestTrackFileSize(root.path(), meeting), 30);
    EXPECT_TRUE(MeetingTrackFiles::existingTrackURLs(root.path(), std::nullopt).isEmpty());
    EXPECT_FALSE(MeetingTrackFiles::trackURL(root.path(), meeting, QStringLiteral("absent.m4a")));
    for (const QString &bad : {QStringLiteral(".."), QStringLiteral("../M1"), QStringLiteral("/etc"), QString()})
        EXPECT_TRUE(MeetingTrackFiles::existingTrackURLs(root.path(), bad).isEmpty()) << bad.toStdString();
    EXPECT_FALSE(MeetingTrackFiles::trackURL(root.path(), meeting, QStringLiteral("../../etc/passwd")));
    EXPECT_EQ(MeetingTrackFiles::screenshotURL(root.path(), meeting, QStringLiteral("shots/A.png")), QDir(folder).filePath(QStringLiteral("shots/A.png")));
    EXPECT_FALSE(MeetingTrackFiles::screenshotURL(root.path(), meeting, QStringLiteral("shots/../../x.png")));
}

TEST(MeetingTrackFiles, AMeetingsTracksUnderTheRecordingsRootInForce)
{
    AppSettings::StoreOverride settings;
    const QString folder = Meeting::newAudioFolderName();
    const QString path = QDir(AppSettings::StorageLocation::current().recordingsRoot).filePath(folder);
    ASSERT_TRUE(QDir().mkpath(path));
    QFile system(QDir(path).filePath(QStringLiteral("system.m4a")));
    ASSERT_TRUE(system.open(QIODevice::WriteOnly));
    system.write("12345");
    system.close();
    const Meeting meeting(QUuid::createUuid(), QStringLiteral("Встреча"), Date::now(), 0, QStringLiteral("done"), folder);
    EXPECT_EQ(MeetingTrackFiles::existingTrackURLs(meeting), QStringList{system.fileName()});
    EXPECT_EQ(MeetingTrackFiles::largestTrackFileSize(meeting), 5);
    EXPECT_FALSE(MeetingTrackFiles::micTrackURL(meeting));
    const Meeting withoutFolder(QUuid::createUuid(), QStringLiteral("Встреча"), Date::now());
    EXPECT_TRUE(MeetingTrackFiles::existingTrackURLs(withoutFolder).isEmpty());
    QDir(path).removeRecursively();
}

TEST(FolderPermissionRepair, GivesTheOwnerBackItsFoldersOnly)
{
    QTemporaryDir root;
    const QString data = QDir(root.path()).filePath(QStringLiteral("data"));
    const QString inner = QDir(data).filePath(QStringLiteral("Recordings"));
    const QString outside = QDir(root.path()).filePath(QStringLiteral("outside"));
    QDir().mkpath(inner);
    QDir().mkpath(outside);
    ::chmod(QFile::encodeName(outside).constData(), 0500);
    ASSERT_TRUE(QFile::link(outside, QDir(data).filePath(QStringLiteral("link"))));
    ::chmod(QFile::encodeName(inner).constData(), 0555);
    ::chmod(QFile::encodeName(data).constData(), 0500);

    EXPECT_EQ(dataRoots(QString(), data, data + QStringLiteral("/")), QStringList{data});
    const QStringList changed = repairOwnerPermissions({data, QDir(root.path()).filePath(QStringLiteral("missing"))});
    EXPECT_EQ(changed, QStringList({data, inner}));
    EXPECT_EQ(modeOf(data), 0700);
    EXPECT_EQ(modeOf(inner), 0755);
    EXPECT_EQ(modeOf(outside), 0500);   // reached only through a link
    EXPECT_TRUE(repairOwnerPermissions({data}).isEmpty());
    EXPECT_EQ(permissionRepairLine(changed),
              QStringLiteral("ПРАВА ПАПОК: возвращён доступ владельцу у 2 папок (первая: ") + data + QLatin1Char(')'));
    EXPECT_TRUE(permissionRepairLine({}).isEmpty());
}

namespace {
// The desktop's screen saver, served on the test's own session bus.
class ScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    std::atomic<int> inhibits{0};
    std::atomic<int> releases{0};
    QString lastReason;
public Q_SLOTS:
    Q_SCRIPTABLE uint Inhibit(const QString &, const QString &reason)
    {
        lastReason = reason;
        return uint(++inhibits) + 40;
    }
    Q_SCRIPTABLE void UnInhibit(uint cookie)
    {
        if (cookie == 41)
            ++releases;
    }
};
} // namespace

TEST(DisplaySleepBlocker, InhibitsOnceAndReleasesOnce)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a session bus";
    ScreenSaver saver;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver, QDBusConnection::ExportScriptableSlots));
    DisplaySleepBlocker blocker;
    // The blocking calls come from a recorder thread while the main thread serves the bus.
    std::atomic<bool> done{false};
    std::thread recorder([&] {
        blocker.release();   // nothing held: nothing sent
        blocker.acquire();
        blocker.acquire();
        blocker.release();
        blocker.release();
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    recorder.join();
    EXPECT_EQ(saver.inhibits.load(), 1);
    EXPECT_EQ(saver.releases.load(), 1);
    EXPECT_EQ(saver.lastReason, QStringLiteral("Sayloom записывает звонок"));
    EXPECT_FALSE(blocker.isHeld());
    bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
}

TEST(QuitReply, TheFirstAnswerWins)
{
    QStringList answers;
    auto reply = std::make_shared<QuitReply>([&](const QString &text) { answers << text; });
    auto slow = []() -> QCoro::Task<> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(300);
        co_await timer;
    };
    replyWhenDone(std::chrono::milliseconds(50), slow, reply);
    EXPECT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    runFor(0.4);
    EXPECT_EQ(answers, QStringList{QStringLiteral("таймаут")});

    QStringList second;
    auto quick = std::make_shared<QuitReply>([&](const QString &text) { second << text; });
    auto fast = []() -> QCoro::Task<> { co_return; };
    replyWhenDone(std::chrono::milliseconds(200), fast, quick);
    runFor(0.3);
    EXPECT_EQ(second, QStringList{QStringLiteral("готово")});
}

// An owner released inside one of its queue's jobs takes the queue down without breaking it.
TEST(SerialQueue, AnOwnerMayGoAwayInsideItsOwnJob)
{
    struct Owner {
        std::unique_ptr<SerialQueue> queue = std::make_unique<SerialQueue>(QStringLiteral("owner"));
        ~Owner() { SerialQueue::dispose(queue); }
    };
    auto owner = std::make_shared<Owner>();
    std::atomic<bool> ran{false};
    std::weak_ptr<Owner> weak = owner;
    owner->queue->post([holder = owner, &ran]() mutable {
        holder.reset();   // the last reference: the owner and its queue go away here
        ran = true;
    });
    owner.reset();
    EXPECT_TRUE(waitUntil([&] { return ran.load() && weak.expired(); }));
    runFor(0.1);
}

#include "CaptureLogicTest.moc"

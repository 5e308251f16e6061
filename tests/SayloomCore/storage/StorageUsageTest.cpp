#include "ArchiveRecords.h"
#include "storage/PerfTrace.h"
#include "storage/PersistenceController.h"
#include "storage/StorageManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(size, 'a'));
}

// Makes a folder's entries impossible to remove, also for root where the file system allows
// (the immutable flag); without root rights taking away the write permission is enough.
bool protectFolder(const QString &path, bool protect)
{
    if (::geteuid() != 0)
        return ::chmod(QFile::encodeName(path).constData(), protect ? 0500 : 0700) == 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = protect ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

class StorageUsageTest : public ::testing::Test {
protected:
    DataFolder data;
    std::unique_ptr<PersistenceController> controller;
    void SetUp() override { controller = std::make_unique<PersistenceController>(archiveTestSchema()); }
    ModelContext &context() { return controller->container().mainContext(); }
    QString recordings(const QString &relative = {}) const { return data.file(u"Recordings/"_s + relative); }
};

} // namespace

TEST_F(StorageUsageTest, MeasuresTheStoreRecordingsAndAttachments)
{
    StorageManager::Usage empty = StorageManager::usage(context());
    EXPECT_EQ(empty.recordingsBytes, 0);
    EXPECT_EQ(empty.recordingFolderCount, 0);
    EXPECT_EQ(empty.attachmentsBytes, 0);
    EXPECT_EQ(empty.meetingCount, 0);
    EXPECT_GT(empty.databaseBytes, 0);

    context().insert(testMeeting(u"М"_s, Date(1.7e9), u"done"_s, u"A"_s));
    context().save();
    writeFile(recordings(u"A/mic.m4a"_s), 1000);
    writeFile(recordings(u"A/.partial"_s), 10);        // hidden files count in sizes
    writeFile(recordings(u".trash/x"_s), 7);           // a hidden folder counts in bytes, not as a folder
    writeFile(recordings(u"B/system.m4a"_s), 500);
    writeFile(data.file(u"Attachments/X/a.pdf"_s), 300);
    const StorageManager::Usage usage = StorageManager::usage(context());
    EXPECT_EQ(usage.recordingsBytes, 1517);
    EXPECT_EQ(usage.recordingFolderCount, 2);
    EXPECT_EQ(usage.attachmentsBytes, 300);
    EXPECT_EQ(usage.meetingCount, 1);
    qint64 database = 0;
    for (const QString &file : StorageManager::storeFiles(controller->storeURL()))
        database += QFileInfo(file).size();
    EXPECT_EQ(usage.databaseBytes, database);
    EXPECT_EQ(usage.totalBytes(), usage.databaseBytes + 1517 + 300);
}

TEST_F(StorageUsageTest, OrphanFoldersAreThoseNoMeetingNames)
{
    writeFile(recordings(u"A/mic.m4a"_s), 100);
    writeFile(recordings(u"B/mic.m4a"_s), 200);
    writeFile(recordings(u".hidden/x"_s), 5);
    // No meeting names a folder yet: nothing counts as orphaned.
    EXPECT_TRUE(StorageManager::orphanRecordingFolders(context()).isEmpty());

    context().insert(testMeeting(u"М"_s, Date(1.7e9), u"done"_s, u"A"_s));
    context().save();
    EXPECT_EQ(StorageManager::orphanRecordingFolders(context()), QStringList{recordings(u"B"_s)});
    const StorageManager::Removal removal = StorageManager::deleteOrphanRecordingFolders(context());
    EXPECT_EQ(removal.count, 1);
    EXPECT_EQ(removal.bytes, 200);
    EXPECT_TRUE(QFileInfo::exists(recordings(u"A/mic.m4a"_s)));
    EXPECT_TRUE(QFileInfo::exists(recordings(u".hidden/x"_s)));
    EXPECT_EQ(StorageManager::orphanNames({u"a"_s, u"b"_s}, {}), QStringList());
    EXPECT_EQ(StorageManager::orphanNames({u"a"_s, u"b"_s, u"c"_s}, {u"b"_s}), (QStringList{u"a"_s, u"c"_s}));
}

TEST_F(StorageUsageTest, AutoDeleteRemovesOnlyOldFinishedRecordings)
{
    const Date now(1.75e9);
    const Date cutoff = now.addingSeconds(-30 * 86400.0);
    struct Case {
        const char *name;
        Date startedAt;
        const char *state;
        bool folderExists;
        bool removable;
        bool expectCleared;
        qint64 expectFreed;
    };
    std::vector<Case> cases = {
        {"old and done", cutoff.addingSeconds(-1), "done", true, true, true, 100},
        {"exactly at the cutoff", cutoff, "done", true, true, false, 0},
        {"recent", now.addingSeconds(-86400), "done", true, true, false, 0},
        {"old but still processing", cutoff.addingSeconds(-10), "processing", true, true, false, 0},
        {"old, recorded without transcript", cutoff.addingSeconds(-10), "recorded", true, true, false, 0},
        {"old and done, folder gone", cutoff.addingSeconds(-10), "done", false, true, true, 0},
        {"old and done, folder cannot be removed", cutoff.addingSeconds(-10), "done", true, false, false, 0},
    };
    writeFile(recordings(u"probe/x"_s), 1);
    const bool canProtect = protectFolder(recordings(u"probe"_s), true);
    protectFolder(recordings(u"probe"_s), false);
    QDir(recordings(u"probe"_s)).removeRecursively();
    if (!canProtect)
        cases.pop_back();   // this file system cannot keep root from removing a folder
    AppSettings::store().setBool(AppSettings::autoDeleteAudioKey, true);
    AppSettings::store().setInteger(AppSettings::autoDeleteAudioDaysKey, 0);   // below 1: 30 days
    QList<Meeting> meetings;
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString folder = u"F%1"_s.arg(i);
        Meeting meeting = testMeeting(QString::fromUtf8(cases[i].name), cases[i].startedAt, QString::fromLatin1(cases[i].state), folder);
        context().insert(meeting);
        meetings.append(meeting);
        if (cases[i].folderExists)
            writeFile(recordings(folder + u"/mic.m4a"_s), 100);
        if (!cases[i].removable) {
            ASSERT_TRUE(protectFolder(recordings(folder), true));
        }
    }
    context().save();
    const qint64 freed = StorageManager::autoDeleteOldAudio(context(), now);
    qint64 expectedFreed = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        expectedFreed += cases[i].expectFreed;
        EXPECT_EQ(!meetings[qsizetype(i)].audioFolder().has_value(), cases[i].expectCleared);
        EXPECT_EQ(QFileInfo::exists(recordings(u"F%1/mic.m4a"_s.arg(i))), cases[i].folderExists && !cases[i].expectCleared);
        if (!cases[i].removable)
            protectFolder(recordings(u"F%1"_s.arg(i)), false);
    }
    EXPECT_EQ(freed, expectedFreed);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(StorageUsageTest, AutoDeleteDoesNothingWhenOff)
{
    context().insert(testMeeting(u"М"_s, Date(1e9), u"done"_s, u"A"_s));
    context().save();
    writeFile(recordings(u"A/mic.m4a"_s), 100);
    EXPECT_EQ(StorageManager::autoDeleteOldAudio(context(), Date(1.75e9)), 0);
    EXPECT_TRUE(QFileInfo::exists(recordings(u"A/mic.m4a"_s)));
}

namespace {
QStringList g_perfLines;
void collectPerfLine(const QString &line)
{
    g_perfLines.append(line);
}
} // namespace

TEST(PerfTrace, LogsIntervalsByThresholdAndOnlyWhenEnabled)
{
    g_perfLines.clear();
    PerfTrace::setLineObserver(&collectPerfLine);
    PerfTrace::setEnabled(false);
    PerfTrace::measure(u"launch.storeProbe"_s, 0, [] {});
    PerfTrace::mark(u"launch.main"_s);
    EXPECT_TRUE(g_perfLines.isEmpty());

    PerfTrace::setEnabled(true);
    PerfTrace::measure(u"launch.storeProbe"_s, 0, [] {});
    ASSERT_EQ(g_perfLines.size(), 1);
    EXPECT_EQ(g_perfLines[0], u"perf launch.storeProbe 0.0 ms "_s);
    EXPECT_THROW(PerfTrace::measure(u"launch.modelContainer"_s, 0, []() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_TRUE(g_perfLines.last().startsWith(u"perf launch.modelContainer "_s));
    const qsizetype before = g_perfLines.size();
    EXPECT_EQ(PerfTrace::measure(u"meetings.listFetch"_s, 50, [] { return 7; }), 7);
    EXPECT_EQ(g_perfLines.size(), before);
    PerfTrace::log(u"window.open"_s, 49.96, u"x"_s);
    EXPECT_EQ(g_perfLines.last(), u"perf window.open 50.0 ms x"_s);
    PerfTrace::mark(u"launch.main"_s);
    EXPECT_TRUE(g_perfLines.last().startsWith(u"perf launch.main "_s));
    EXPECT_TRUE(g_perfLines.last().endsWith(u" ms since-process-start"_s));
    const std::optional<double> age = PerfTrace::msSinceProcessStart();
    ASSERT_TRUE(age);
    EXPECT_GT(*age, 0);
    EXPECT_LT(*age, 3600e3);
    PerfTrace::setEnabled(false);
    PerfTrace::setLineObserver(nullptr);
}

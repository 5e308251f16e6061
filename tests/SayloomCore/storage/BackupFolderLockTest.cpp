#include "ArchiveRecords.h"
#include "LogCapture.h"
#include "storage/BackupFolderLock.h"
#include "storage/PersistenceController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/stat.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

const char *const holdFolderVariable = "SAYLOOM_LOCK_CHILD_FOLDER";

// Another process of the application holding the Backups folder: this test program again, in the
// child test below, holding the lock until its standard input closes.
class Holder {
public:
    explicit Holder(const QString &folder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(holdFolderVariable), folder);
        m_process.setProcessEnvironment(environment);
        m_process.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=BackupFolderLockChild.Hold"_s});
    }
    ~Holder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool waitUntilHeld()
    {
        while (m_process.waitForReadyRead(10000)) {
            m_output += m_process.readAll();
            if (m_output.contains("held"))
                return true;
        }
        return false;
    }
    // Ends the holder in an orderly way (it releases on exit).
    void release()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

mode_t modeOf(const QString &path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

} // namespace

TEST(BackupFolderLockChild, Hold)
{
    const QByteArray folder = qgetenv(holdFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of the lock tests";
    std::unique_ptr<BackupFolderLock> lock = BackupFolderLock::acquire(QString::fromLocal8Bit(folder), 0);
    ASSERT_TRUE(lock);
    std::printf("held\n");
    std::fflush(stdout);
    char buffer[16];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
}

TEST(BackupFolderLock, ExcludesOtherHoldersAndReleasesOnce)
{
    QTemporaryDir folder;
    std::unique_ptr<BackupFolderLock> first = BackupFolderLock::acquire(folder.path(), 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(modeOf(QDir(folder.path()).filePath(u".lock"_s)), mode_t(0644));
    // Two acquisitions in one process exclude each other too.
    EXPECT_FALSE(BackupFolderLock::acquire(folder.path(), 0));
    first->release();
    first->release();
    EXPECT_FALSE(first->isHeld());
    EXPECT_TRUE(BackupFolderLock::acquire(folder.path(), 0));
    // A folder that does not exist: none, at once.
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(BackupFolderLock::acquire(folder.filePath(u"missing"_s), 10));
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(BackupFolderLock, TwoProcessesContend)
{
    QTemporaryDir folder;
    {
        Holder holder(folder.path());
        ASSERT_TRUE(holder.waitUntilHeld());
        EXPECT_FALSE(BackupFolderLock::acquire(folder.path(), 0));
        holder.release();
        // Once the holder has gone, the lock is free at the first attempt.
        EXPECT_TRUE(BackupFolderLock::acquire(folder.path(), 0));
    }
    {
        Holder holder(folder.path());
        ASSERT_TRUE(holder.waitUntilHeld());
        holder.kill();   // a killed holder leaves ".lock" behind, which blocks nobody
        EXPECT_TRUE(QFileInfo::exists(QDir(folder.path()).filePath(u".lock"_s)));
        EXPECT_TRUE(BackupFolderLock::acquire(folder.path(), 0));
    }
    {
        // A waiting acquirer gets the lock soon after the holder lets go.
        Holder holder(folder.path());
        ASSERT_TRUE(holder.waitUntilHeld());
        QTimer::singleShot(300, [&holder] { holder.release(); });
        std::unique_ptr<BackupFolderLock> lock;
        QElapsedTimer timer;
        timer.start();
        // The release is driven by the event loop, so wait in slices that let it run.
        while (!lock && timer.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            lock = BackupFolderLock::acquire(folder.path(), 0.1);
        }
        EXPECT_TRUE(lock);
    }
}

TEST(BackupFolderLock, AnAutomaticSnapshotGivesWayToAnotherProcess)
{
    DataFolder data;
    PersistenceController controller(archiveTestSchema());
    controller.container().mainContext().insert(testMeeting(u"Планёрка"_s, Date(1.7e9), u"done"_s));
    controller.container().mainContext().save();
    QDir().mkpath(controller.backupsFolder());
    Holder holder(controller.backupsFolder());
    ASSERT_TRUE(holder.waitUntilHeld());
    LogCapture log;
    EXPECT_FALSE(controller.takeLaunchSnapshot());
    EXPECT_EQ(log.lines(), QStringList{u"[Sayloom][backup] пропуск (запуск) — папку снимков сейчас держит другой процесс Sayloom."_s});
}

TEST(BackupFolderLock, AForcedSnapshotWaitsTenSecondsThenCopiesWithoutRotating)
{
    DataFolder data;
    PersistenceController controller(archiveTestSchema());
    controller.container().mainContext().insert(testMeeting(u"Планёрка"_s, Date(1.7e9), u"done"_s));
    controller.container().mainContext().save();
    QDir().mkpath(controller.backupsFolder());
    Holder holder(controller.backupsFolder());
    ASSERT_TRUE(holder.waitUntilHeld());
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(controller.snapshotNow());
    EXPECT_GE(timer.elapsed(), 10000);
    EXPECT_EQ(log.containing(u"замок папки снимков не получен за 10 с — снимаю без него, ротацию пропускаю."_s).size(), 1);
    EXPECT_EQ(log.containing(u"сохранён снимок базы (принудительный, 1 встреч)"_s).size(), 1);
    EXPECT_TRUE(log.containing(u"ротация"_s).isEmpty());
}

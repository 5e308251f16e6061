#include "entry/BrandWaveMark.h"
#include "entry/DesktopEntry.h"
#include "entry/RecentRecording.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using sayloom::Date;

namespace {

void writeTrack(const QString &path, double secondsAgo)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio");
    file.flush();
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addMSecs(static_cast<qint64>(-secondsAgo * 1000)),
                                 QFileDevice::FileModificationTime));
}

TEST(RecentRecording, JudgesTheTrackFilesOfTheRecordingFolders)
{
    struct Case {
        const char *name;
        QString file;
        double secondsAgo;
        bool recent;
    };
    const Case cases[] = {
        {"microphone track just written", u"a/mic.m4a"_s, 2, true},
        {"system track 29 s ago", u"a/system.m4a"_s, 29, true},
        {"older microphone format", u"a/mic.caf"_s, 5, true},
        {"track 31 s ago", u"a/mic.m4a"_s, 31, false},
        {"clock ahead by 20 s", u"a/mic.m4a"_s, -20, true},
        {"clock ahead by 40 s", u"a/mic.m4a"_s, -40, false},
        {"other file", u"a/notes.txt"_s, 1, false},
        {"track at the top, not in a folder", u"mic.m4a"_s, 1, false},
    };
    for (const Case &c : cases) {
        QTemporaryDir root;
        writeTrack(QDir(root.path()).filePath(c.file), c.secondsAgo);
        EXPECT_EQ(sayloom::recordingTrackWrittenRecently(root.path(), Date::now()), c.recent) << c.name;
    }
}

TEST(RecentRecording, AMissingFolderIsNoRecording)
{
    EXPECT_FALSE(sayloom::recordingTrackWrittenRecently(u"/nonexistent/Recordings"_s, Date::now()));
}

TEST(RecentRecording, TheNewestTrackOfAFolderCounts)
{
    QTemporaryDir root;
    writeTrack(root.filePath(u"a/mic.m4a"_s), 300);
    writeTrack(root.filePath(u"a/system.m4a"_s), 3);
    EXPECT_TRUE(sayloom::recordingTrackWrittenRecently(root.path(), Date::now()));
    EXPECT_FALSE(sayloom::recordingTrackWrittenRecently(root.path(), Date::now().addingSeconds(60)));
}

TEST(DesktopEntry, TheExecLineQuotesThePath)
{
    const QString text = sayloom::DesktopEntry::text(u"/opt/My Apps/say$loom \"x\"\\100%"_s);
    EXPECT_TRUE(text.contains(u"\nExec=\"/opt/My Apps/say\\\\$loom \\\\\"x\\\\\"\\\\\\\\100%%\" %u\n"_s)) << text.toStdString();
    EXPECT_TRUE(text.startsWith(u"[Desktop Entry]\nType=Application\n"_s));
    EXPECT_TRUE(text.contains(u"\nMimeType=x-scheme-handler/sayloom;\n"_s));
}

TEST(DesktopEntry, APathThatWouldBreakTheFileIsRefused)
{
    QTemporaryDir folder;
    EXPECT_TRUE(sayloom::DesktopEntry::text(u"/tmp/x\nExec=evil"_s).isEmpty());
    EXPECT_FALSE(sayloom::DesktopEntry::install(u"/tmp/x\nExec=evil"_s, folder.path()));
    EXPECT_FALSE(QFile::exists(folder.filePath(sayloom::DesktopEntry::fileName())));
}

TEST(DesktopEntry, InstallWritesOnlyWhatChanged)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(sayloom::DesktopEntry::fileName());
    EXPECT_EQ(sayloom::DesktopEntry::fileName(), u"com.sayloom.app.desktop"_s);
    ASSERT_TRUE(sayloom::DesktopEntry::install(u"/usr/bin/sayloom"_s, folder.path()));
    const QDateTime first = QFileInfo(path).lastModified();
    {
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        ASSERT_TRUE(written.setFileTime(first.addSecs(-100), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(sayloom::DesktopEntry::install(u"/usr/bin/sayloom"_s, folder.path()));
    EXPECT_EQ(QFileInfo(path).lastModified(), first.addSecs(-100)) << "an entry that is right is left alone";
    ASSERT_TRUE(sayloom::DesktopEntry::install(u"/usr/local/bin/sayloom"_s, folder.path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Exec=\"/usr/local/bin/sayloom\" %u\n"));
}

TEST(BrandWaveMark, TheStandardMarkHasTheGivenProportions)
{
    const sayloom::BrandWaveMark mark;
    EXPECT_DOUBLE_EQ(mark.barWidth(), 8.32);
    EXPECT_NEAR(mark.size().width(), 52.69, 0.01);
    EXPECT_DOUBLE_EQ(mark.size().height(), 52);
    const auto bars = mark.barRects();
    ASSERT_EQ(bars.size(), 5);
    const double heights[] = {17.68, 34.32, 52, 34.32, 17.68};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(bars[i].height(), heights[i], 1e-9) << i;
        EXPECT_NEAR(bars[i].center().y(), 26, 1e-9) << "bars are centred vertically";
    }
    EXPECT_NEAR(bars[1].left() - bars[0].right(), 8.32 / 3, 1e-9);
}

TEST(BrandWaveMark, NoBarsStillTakeTheHeight)
{
    const sayloom::BrandWaveMark mark{40, {}};
    EXPECT_EQ(mark.size(), QSizeF(0, 40));
    EXPECT_TRUE(mark.barRects().isEmpty());
    const sayloom::BrandWaveMarkView view(mark);
    EXPECT_EQ(view.sizeHint(), QSize(0, 40));
}

TEST(BrandWaveMark, ReadsNothingToAssistiveTechnology)
{
    sayloom::BrandWaveMarkView view;
    view.show();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_TRUE(accessible->state().invisible);
    EXPECT_TRUE(accessible->text(QAccessible::Name).isEmpty());
}

} // namespace

namespace {

TEST(DesktopEntry, TheScriptWritesWhatTheProgramWrites)
{
    for (const QString &name : {u"sayloom"_s, u"say $loom \"`x`\" \\ 100%"_s}) {
        QTemporaryDir home;
        const QString executable = QDir(home.path()).filePath(name);
        {
            QFile file(executable);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_DATA_HOME"_s, home.path());
        script.setProcessEnvironment(environment);
        script.start(QStringLiteral(SAYLOOM_SOURCE_DIR "/scripts/install-desktop-entry"), {executable});
        ASSERT_TRUE(script.waitForFinished());
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        QFile entry(QDir(home.path()).filePath(u"applications/com.sayloom.app.desktop"_s));
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(entry.readAll()), sayloom::DesktopEntry::text(executable)) << name.toStdString();
    }
}

} // namespace

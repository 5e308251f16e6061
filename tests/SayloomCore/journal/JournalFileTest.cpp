#include "JournalSupport.h"
#include "TestSupport.h"

#include "foundation/UuidText.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <thread>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;
using namespace sayloom::TalkHintJournal;

namespace {

const char *const childPathVariable = "SAYLOOM_JOURNAL_CHILD_PATH";
const char *const childMeetingVariable = "SAYLOOM_JOURNAL_CHILD_MEETING";
constexpr int childLines = 1500;

QSet<QUuid> ids(std::initializer_list<QUuid> list)
{
    return QSet<QUuid>(list);
}

// The actions of the click lines of a meeting in the file, in order.
QStringList actionsOf(const QList<Line> &lines, const QUuid &meeting)
{
    QStringList actions;
    for (const Line &line : lines) {
        if (line.meeting == meeting && line.click)
            actions.append(line.click->action);
    }
    return actions;
}

QStringList numbered(int count)
{
    QStringList actions;
    for (int i = 0; i < count; ++i)
        actions.append(QString::number(i));
    return actions;
}

} // namespace

// The second process of the purge test: appends numbered clicks of one meeting to the journal.
TEST(JournalChild, Append)
{
    const QByteArray path = qgetenv(childPathVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the second process of a purge test";
    const QUuid meeting = *uuidFromText(QString::fromUtf8(qgetenv(childMeetingVariable)));
    for (int i = 0; i < childLines; ++i)
        append(clickLine(meeting, QString::number(i)), QString::fromUtf8(path));
}

class JournalFile : public JournalFolder {};

TEST_F(JournalFile, TheFirstAppendCreatesAnOwnerOnlyFileWithOneLine)
{
    append(clickLine(fixedUuid(1), u"ack"_s), path);
    EXPECT_EQ(mode(), 0600);
    EXPECT_EQ(bytes(), encoded(clickLine(fixedUuid(1), u"ack"_s)));
}

TEST_F(JournalFile, AppendsRepairTheLastLineAndNarrowPermissions)
{
    struct Case {
        const char *what;
        QByteArray before;
        QByteArray prefix;
    };
    const QList<Case> cases = {
        {"empty file", "", ""},
        {"terminated", "{\"a\":1}\n", "{\"a\":1}\n"},
        {"cut short", "{\"a\":", "{\"a\":\n"},
    };
    for (const Case &c : cases) {
        write(c.before);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        append(clickLine(fixedUuid(1), u"ack"_s), path);
        EXPECT_EQ(bytes(), c.prefix + encoded(clickLine(fixedUuid(1), u"ack"_s))) << c.what;
        EXPECT_EQ(mode(), 0600) << c.what;
    }
}

TEST_F(JournalFile, ThreadsAppendingAtOnceWriteWholeLines)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 100; ++i)
                append(clickLine(fixedUuid(t + 1), QString::number(i)), path);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    const QList<Line> lines = read(path);
    ASSERT_EQ(lines.size(), 400);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(actionsOf(lines, fixedUuid(t + 1)), numbered(100));
}

TEST_F(JournalFile, ReadingSkipsBadLinesOnly)
{
    const QByteArray a = encoded(clickLine(fixedUuid(1), u"a"_s));
    const QByteArray b = encoded(clickLine(fixedUuid(2), u"b"_s));
    QByteArray invalid = b;
    invalid.replace("\"b\"", "\"\xff\"");
    QByteArray crlf = a;
    crlf.insert(crlf.size() - 1, '\r');
    struct Case {
        const char *what;
        QByteArray content;
        QStringList actions;
    };
    const QList<Case> cases = {
        {"blank lines and no final line feed", "\n" + a + "\n\n" + b.chopped(1), {u"a"_s, u"b"_s}},
        {"a cut line between", a + a.left(20) + "\n" + b, {u"a"_s, u"b"_s}},
        {"an invalid byte costs its line", a + invalid + b, {u"a"_s, u"b"_s}},
        {"carriage returns end lines", crlf + crlf + b, {u"a"_s, u"a"_s, u"b"_s}},
    };
    for (const Case &c : cases) {
        write(c.content);
        QStringList actions;
        for (const Line &line : read(path))
            actions.append(line.click->action);
        EXPECT_EQ(actions, c.actions) << c.what;
    }
    QFile::remove(path);
    EXPECT_TRUE(read(path).isEmpty());
}

TEST_F(JournalFile, PurgeDropsOnlyTheMeetingsLinesAndCopiesTheRestByteForByte)
{
    const QByteArray a = encoded(clickLine(fixedUuid(1), u"a"_s));
    const QByteArray gone = encoded(clickLine(fixedUuid(2), u"gone"_s));
    QByteArray crlf = a;
    crlf.insert(crlf.size() - 1, '\r');
    QByteArray invalid = a;
    invalid.replace("\"a\"", "\"\xff\xfe\"");
    struct Case {
        const char *what;
        QByteArray before;
        QByteArray after;
    };
    const QList<Case> cases = {
        {"plain", a + gone + a, a + a},
        {"blank lines go, an unterminated last line is closed", a + "\n" + gone + a.chopped(1), a + a},
        {"carriage returns stay", crlf + gone + crlf, crlf + crlf},
        {"invalid bytes stay as they are", invalid + gone + a, invalid + a},
        {"only the purged lines", gone + gone, ""},
    };
    for (const Case &c : cases) {
        write(c.before);
        rewriteWithout(ids({fixedUuid(2)}), path);
        EXPECT_EQ(bytes(), c.after) << c.what;
        EXPECT_EQ(mode(), 0600) << c.what;
    }
    EXPECT_FALSE(QFile::exists(folder.filePath(u".talk-hints.jsonl.tmp"_s)));
}

TEST_F(JournalFile, PurgeWithoutAnythingToDropLeavesTheFileAlone)
{
    const QByteArray content = "\n" + encoded(clickLine(fixedUuid(1), u"a"_s)) + "\n\n";
    write(content);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    rewriteWithout(ids({fixedUuid(9)}), path);
    EXPECT_EQ(bytes(), content);
    EXPECT_EQ(mode(), 0640);

    QFile::remove(path);
    rewriteWithout(ids({fixedUuid(9)}), path);
    purge({}, path).waitForFinished();
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(JournalFile, AFileChangedBetweenTheReadsEveryTimeStays)
{
    const QByteArray gone = encoded(clickLine(fixedUuid(2), u"gone"_s));
    write(gone);
    int changes = 0;
    rewriteWithout(ids({fixedUuid(2)}), path, [&] {
        ++changes;
        write(encoded(clickLine(fixedUuid(3), QString::number(changes))) + gone);
    });
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(bytes(), encoded(clickLine(fixedUuid(3), u"3"_s)) + gone);

    // Changed once: the second attempt purges, keeping the line written meanwhile.
    write(gone);
    changes = 0;
    rewriteWithout(ids({fixedUuid(2)}), path, [&] {
        if (++changes == 1)
            write(encoded(clickLine(fixedUuid(3), u"new"_s)) + gone);
    });
    EXPECT_EQ(bytes(), encoded(clickLine(fixedUuid(3), u"new"_s)));
}

TEST_F(JournalFile, LinesAppendedBetweenTheReadsSurvive)
{
    write(encoded(clickLine(fixedUuid(2), u"gone"_s)) + encoded(clickLine(fixedUuid(1), u"a"_s)));
    rewriteWithout(ids({fixedUuid(2)}), path, [&] {
        append(clickLine(fixedUuid(1), u"b"_s), path);
        append(clickLine(fixedUuid(2), u"late"_s), path);
    });
    EXPECT_EQ(bytes(), encoded(clickLine(fixedUuid(1), u"a"_s)) + encoded(clickLine(fixedUuid(1), u"b"_s)));
}

// The purge queue replaces the file while a thread of this process and a second process append:
// every kept line is there once, every purged meeting's line is gone, and the file ends in a line feed.
TEST_F(JournalFile, PurgesWhileAThreadAndAnotherProcessAppend)
{
    const int purged = 40;
    for (int m = 0; m < purged; ++m) {
        for (int i = 0; i < 5; ++i)
            append(clickLine(fixedUuid(100 + m), QString::number(i)), path);
    }
    const QUuid threadMeeting = fixedUuid(1);
    const QUuid childMeeting = fixedUuid(2);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childPathVariable), path);
    environment.insert(QString::fromLatin1(childMeetingVariable), uuidText(childMeeting));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=JournalChild.Append"_s});
    ASSERT_TRUE(child.waitForStarted());

    // The purges start once the other process is appending.
    const QByteArray childMarker = meetingMarkers(ids({childMeeting})).value(0);
    ASSERT_TRUE(waitUntil([&] { return bytes().contains(childMarker); }));
    std::thread writer([&] {
        for (int i = 0; i < childLines; ++i)
            append(clickLine(threadMeeting, QString::number(i)), path);
    });
    QList<QFuture<void>> purges;
    for (int m = 0; m < purged; ++m)
        purges.append(purge(ids({fixedUuid(100 + m)}), path));
    for (QFuture<void> &future : purges)
        future.waitForFinished();
    writer.join();
    ASSERT_TRUE(child.waitForFinished(120000)) << child.readAll().constData();
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().constData();
    // The purges may all have run before the appends ended: one more after them.
    purge(ids({fixedUuid(100)}), path).waitForFinished();

    const QList<Line> lines = read(path);
    EXPECT_EQ(actionsOf(lines, threadMeeting), numbered(childLines));
    EXPECT_EQ(actionsOf(lines, childMeeting), numbered(childLines));
    EXPECT_EQ(lines.size(), 2 * childLines);
    EXPECT_TRUE(bytes().endsWith('\n'));
    EXPECT_EQ(mode(), 0600);
}

TEST_F(JournalFile, ClicksFollowTheDataFolder)
{
    QTemporaryDir first;
    QTemporaryDir second;
    AppSettings::StoreOverride settings;
    AppSettings::StorageLocation::setCustomDataDirectory(first.path());
    EXPECT_EQ(defaultURL(), QDir(first.path()).filePath(u"talk-hints.jsonl"_s));
    logClick(fixedUuid(1), u"ack"_s, std::nullopt, std::nullopt);
    AppSettings::StorageLocation::setCustomDataDirectory(second.path());
    Redistribution redistribution{u"Фантом"_s, {{1, 2, {}, {}, TalkLineOutcome::phantom, {}, u"оставить"_s, u"удалить"_s}}};
    logRedistribution(fixedUuid(1), redistribution);
    AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);

    const QList<Line> inFirst = read(QDir(first.path()).filePath(u"talk-hints.jsonl"_s));
    ASSERT_EQ(inFirst.size(), 1);
    EXPECT_EQ(inFirst[0].type, u"click"_s);
    EXPECT_EQ(inFirst[0].click, (Click{u"ack"_s, {}, {}, {}, {}, {}}));
    EXPECT_EQ(inFirst[0].at, *Date::fromIso8601(u"2026-03-14T09:26:53Z"));
    const QList<Line> inSecond = read(QDir(second.path()).filePath(u"talk-hints.jsonl"_s));
    ASSERT_EQ(inSecond.size(), 1);
    EXPECT_EQ(inSecond[0].type, u"redistribute"_s);
    EXPECT_EQ(inSecond[0].redistribution, redistribution);
}

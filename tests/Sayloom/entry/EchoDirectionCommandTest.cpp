// "--echo-direction" through the real program on generated recording folders in the sandbox's
// recordings root.

#include "EchoMeeting.h"
#include "ProgramProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using sayloom::testing::EchoMeetingSpec;
using sayloom::testing::RunResult;
using sayloom::testing::runProgram;
using sayloom::testing::Sandbox;
using sayloom::testing::writeEchoMeeting;

namespace {

// An eight-minute leak meeting (the other side in the microphone from minute 4 on, -18 dB,
// 100 ms late) and a headphones meeting, in the recordings root.
class EchoDirectionCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sandbox = new Sandbox;
        EchoMeetingSpec leak;
        leak.seconds = 480;
        leak.leak = EchoMeetingSpec::Echo{-18, 0.1, 240, 480};
        ASSERT_FALSE(writeEchoMeeting(recording(u"leak-meeting-2026"_s), leak).micPath.isEmpty());
        EchoMeetingSpec headphones;
        headphones.seconds = 480;
        headphones.seed = 7;
        ASSERT_FALSE(writeEchoMeeting(recording(u"headphones-2026"_s), headphones).micPath.isEmpty());
        QDir().mkpath(recording(u"empty-folder"_s));
    }

    static void TearDownTestSuite()
    {
        delete sandbox;
        sandbox = nullptr;
    }

    static QString recording(const QString &name) { return sandbox->dataFolder() + u"/Recordings/"_s + name; }

    static QStringList run(const QStringList &arguments)
    {
        const RunResult result = runProgram(*sandbox, QStringList{u"--echo-direction"_s} + arguments);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        QStringList lines = result.standardOutput.split(u'\n');
        EXPECT_EQ(lines.takeLast(), QString()) << "output ends with a line break";
        return lines;
    }

    static Sandbox *sandbox;
};

Sandbox *EchoDirectionCommand::sandbox = nullptr;

void expectMatch(const QString &line, const QString &pattern)
{
    EXPECT_TRUE(QRegularExpression(u'^' + pattern + u'$').match(line).hasMatch()) << line.toStdString();
}

} // namespace

TEST_F(EchoDirectionCommand, WholeRecordingsPrintTheCopyOrItsAbsence)
{
    const QStringList lines = run({u"leak-meeting-2026"_s, u"headphones-2026"_s, u"empty-folder"_s});
    ASSERT_EQ(lines.size(), 3);
    expectMatch(lines[0], u"leak-mee  сдвиг \\+0\\.(08|10|12) с  ослабление -1[6-9]\\.\\d дБ  голосов \\d+/\\d+ "
                          u"\\(окон \\d+\\)  только мик \\d+%  только сист \\d+%  → НАШЕ эхо"_s);
    EXPECT_EQ(lines[1], u"headphon  копии собеседника в микрофоне не видно"_s);
    EXPECT_EQ(lines[2], u"empty-fo  дорожку не прочесть"_s);
}

TEST_F(EchoDirectionCommand, WindowsShowWhereTheCopyIs)
{
    const QStringList lines =
        run({u"leak-meeting-2026"_s, u"--echo-window"_s, u"240"_s, u"headphones-2026"_s, u"empty-folder"_s});
    ASSERT_EQ(lines.size(), 3);
    expectMatch(lines[0], u"leak-mee  4′ \\+0\\.(08|10|12)/-1[6-9]дБ/\\d+%✓"_s);
    EXPECT_EQ(lines[1], u"headphon  копии не видно"_s);
    EXPECT_EQ(lines[2], u"empty-fo  копии не видно"_s);
}

TEST_F(EchoDirectionCommand, WindowsTooShortForOneDetectorWindowAreNotBuilt)
{
    // 14.4 million windows of a millisecond would be asked for; none could hold an estimate.
    const QStringList lines = run({u"leak-meeting-2026"_s, u"--echo-window"_s, u"0.001"_s});
    EXPECT_EQ(lines, QStringList{u"leak-mee  копии не видно"_s});
}

TEST_F(EchoDirectionCommand, ArgumentsThatAreNotFolders)
{
    // Nothing named, or only a number: no output at all.
    EXPECT_EQ(run({}), QStringList());
    EXPECT_EQ(run({u"12345"_s}), QStringList());
    // A window value that is not a number is a folder of its own; the probe measures whole
    // recordings then. Options standing after the command are skipped, their values are not.
    EXPECT_EQ(run({u"headphones-2026"_s, u"--echo-window"_s, u"abc"_s}),
              (QStringList{u"headphon  копии собеседника в микрофоне не видно"_s, u"abc  дорожку не прочесть"_s}));
    EXPECT_EQ(run({u"--force"_s, u"headphones-2026"_s, u"--echo-window"_s, u"-5"_s}),
              QStringList{u"headphon  копии собеседника в микрофоне не видно"_s});
}

TEST_F(EchoDirectionCommand, LabelsAreTheFirstEightCharactersOfTheLastComponent)
{
    const QString absolute = sandbox->path(u"elsewhere/meeting"_s);
    QDir().mkpath(absolute);
    const QStringList lines = run({absolute + u'/', u"headphones-2026"_s, u"headphones-copy"_s});
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], u"meeting  дорожку не прочесть"_s);
    EXPECT_TRUE(lines[1].startsWith(u"headphon  "_s));
    EXPECT_EQ(lines[2], u"headphon  дорожку не прочесть"_s);
}

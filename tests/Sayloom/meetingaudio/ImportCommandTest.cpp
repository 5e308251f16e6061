// "--import-recording" run as the real program on a sandboxed archive.

#include "MediaTools.h"
#include "ProgramProcess.h"

#include "records/ArchiveSchema.h"
#include "records/Records.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

QList<Meeting> meetingsOf(const Sandbox &sandbox)
{
    const auto container = ModelContainer::open(ArchiveSchema::schema(), sandbox.storeFile());
    return container->mainContext().fetch(FetchDescriptor<Meeting>{});
}

} // namespace

TEST(ImportCommand, UsageErrorsExitWithOne)
{
    Sandbox sandbox;
    const QString usage = u"Использование: --import-recording <файл.m4a|mp4|wav|…> [--anyway] [--force]\n"
                          "  --anyway  импортировать, даже если файл уже импортирован или в нём тишина\n"
                          "  --force   работать, даже если Sayloom запущен (см. refuseIfAppIsRunning)\n"_s;
    for (const QStringList &arguments : {QStringList{u"--import-recording"_s}, QStringList{u"--import-recording"_s, u""_s},
                                         QStringList{u"--import-recording"_s, u"--anyway"_s}}) {
        const RunResult result = runProgram(sandbox, arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(result.standardError.endsWith(usage)) << result.standardError.toStdString();
    }
}

TEST(ImportCommand, ImportsOnceRefusesTheSameFileAndImportsAgainAnyway)
{
    Sandbox sandbox;
    const QString file = sandbox.path(u"звонок.wav"_s);
    ASSERT_TRUE(runTool(u"espeak-ng"_s, {u"-v"_s, u"ru"_s, u"-w"_s, file, u"Добрый день. Обсудим план на неделю."_s}));

    const RunResult first = runProgram(sandbox, {u"--import-recording"_s, file});
    ASSERT_EQ(first.exitCode, 0) << first.standardError.toStdString();
    const QStringList lines = first.standardOutput.split(u'\n');
    ASSERT_GE(lines.size(), 7);
    EXPECT_TRUE(lines[0].startsWith(u"Импортирована: "_s));
    EXPECT_EQ(lines[1], u"  файл:        звонок.wav"_s);
    const QString track = lines[2].mid(QStringLiteral("  дорожка:     ").size());
    EXPECT_TRUE(track.endsWith(u"/system.m4a"_s));
    EXPECT_TRUE(QFileInfo::exists(track));
    EXPECT_TRUE(lines[3].startsWith(u"  начало:      "_s) && lines[3].endsWith(u" +0000"_s));
    EXPECT_TRUE(lines[4].startsWith(u"  длительность: "_s) && lines[4].endsWith(u" с"_s));
    EXPECT_EQ(lines[5], u"Расшифровка не запускалась — откройте встречу в приложении."_s);
    QList<Meeting> meetings = meetingsOf(sandbox);
    ASSERT_EQ(meetings.size(), 1);
    EXPECT_EQ(meetings.first().processingState(), u"recorded"_s);
    EXPECT_TRUE(meetings.first().importedMixedTrack());

    const RunResult again = runProgram(sandbox, {u"--import-recording"_s, file});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.standardError.endsWith(u"Эта запись уже импортирована — «"_s + meetings.first().title() + u"».\n"_s))
        << again.standardError.toStdString();
    EXPECT_EQ(meetingsOf(sandbox).size(), 1);

    const RunResult anyway = runProgram(sandbox, {u"--import-recording"_s, file, u"--anyway"_s});
    EXPECT_EQ(anyway.exitCode, 0) << anyway.standardError.toStdString();
    meetings = meetingsOf(sandbox);
    ASSERT_EQ(meetings.size(), 2);
    EXPECT_EQ(meetings[0].importedSourceKey(), meetings[1].importedSourceKey());
}

TEST(ImportCommand, SilenceAndFilesWithoutSoundFail)
{
    Sandbox sandbox;
    const QString quiet = sandbox.path(u"тишина.wav"_s);
    ASSERT_TRUE(runTool(u"sox"_s, {u"-n"_s, u"-r"_s, u"16000"_s, u"-c"_s, u"1"_s, quiet, u"trim"_s, u"0"_s, u"2"_s}));
    const RunResult silent = runProgram(sandbox, {u"--import-recording"_s, quiet});
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_TRUE(silent.standardError.endsWith(u"\nВ файле не найдено речи — только тишина.\n"_s)) << silent.standardError.toStdString();

    const QString text = sandbox.path(u"заметка.txt"_s);
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("не звук");
    file.close();
    const RunResult noAudio = runProgram(sandbox, {u"--import-recording"_s, text});
    EXPECT_EQ(noAudio.exitCode, 1);
    EXPECT_TRUE(noAudio.standardError.endsWith(u"\nВ этом файле нет звука, который можно расшифровать.\n"_s)) << noAudio.standardError.toStdString();

    const RunResult allowed = runProgram(sandbox, {u"--import-recording"_s, quiet, u"--anyway"_s});
    EXPECT_EQ(allowed.exitCode, 0) << allowed.standardError.toStdString();
    EXPECT_EQ(meetingsOf(sandbox).size(), 1);
}

// "--export-audio" run as the real program on a sandboxed archive.

#include "ProgramProcess.h"

#include "foundation/UuidText.h"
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

// Two meetings whose ids share their first character (one with a system track, one without any),
// and a third with a different first character; answers their ids.
QList<QUuid> buildArchive(const Sandbox &sandbox)
{
    QDir().mkpath(sandbox.dataFolder());
    const auto container = ModelContainer::open(ArchiveSchema::schema(), sandbox.storeFile());
    QList<QUuid> ids{QUuid(u"aaaaaaaa-1111-4111-8111-111111111111"_s), QUuid(u"aaaaaaaa-2222-4222-8222-222222222222"_s),
                     QUuid(u"bbbbbbbb-3333-4333-8333-333333333333"_s)};
    for (int i = 0; i < ids.size(); ++i) {
        Meeting meeting(ids[i], u"Встреча %1"_s.arg(i + 1), Date(1'765'980'300 + i));
        meeting.setAudioFolder(u"F%1"_s.arg(i));
        container->mainContext().insert(meeting);
        const QString folder = sandbox.dataFolder() + u"/Recordings/F%1"_s.arg(i);
        QDir().mkpath(folder);
        if (i != 1) {
            QProcess ffmpeg;
            ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=sample_rate=48000:duration=2"_s,
                                       u"-c:a"_s, u"aac"_s, u"-f"_s, u"ipod"_s, folder + u"/system.m4a"_s});
            ffmpeg.waitForFinished(60000);
        }
    }
    container->mainContext().save();
    return ids;
}

} // namespace

TEST(ExportCommand, ExportsByPrefixAndRefusesWhatItCannotChoose)
{
    Sandbox sandbox;
    const QList<QUuid> ids = buildArchive(sandbox);
    const QString target = sandbox.path(u"out.m4a"_s);

    const RunResult exported = runProgram(sandbox, {u"--export-audio"_s, u"BBBB"_s, target});
    EXPECT_EQ(exported.exitCode, 0) << exported.standardError.toStdString();
    EXPECT_EQ(exported.standardOutput, u"Готово: "_s + target + u'\n');
    EXPECT_TRUE(QFileInfo(target).size() > 0);
    // Again over the same file: replaced, no scratch file left.
    EXPECT_EQ(runProgram(sandbox, {u"--export-audio"_s, u"bbbb"_s, target}).exitCode, 0);
    EXPECT_TRUE(QDir(sandbox.path(u""_s)).entryList({u".sayloom-*"_s}, QDir::AllEntries | QDir::Hidden).isEmpty());

    const RunResult ambiguous = runProgram(sandbox, {u"--export-audio"_s, u"aaaa"_s, target});
    EXPECT_EQ(ambiguous.exitCode, 1);
    EXPECT_TRUE(ambiguous.standardError.endsWith(u"Префикс «aaaa» неоднозначен (2 встреч). Уточни.\n"_s))
        << ambiguous.standardError.toStdString();

    const RunResult unknown = runProgram(sandbox, {u"--export-audio"_s, u"cc"_s});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.standardError.endsWith(u"Встреча с id, начинающимся на «cc», не найдена.\n"_s));

    const RunResult silent = runProgram(sandbox, {u"--export-audio"_s, uuidText(ids[1]).left(13), target});
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_TRUE(silent.standardError.endsWith(u"У этой встречи нет звуковых дорожек для выгрузки.\n"_s))
        << silent.standardError.toStdString();

    const RunResult usage = runProgram(sandbox, {u"--export-audio"_s});
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_TRUE(usage.standardError.endsWith(u"Использование: --export-audio <id-встречи из --list-meetings> [путь.m4a]\n"_s));
}

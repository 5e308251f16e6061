// "--retranscribe" through the real program: its guards, which refuse the live data folder however
// it is spelled, and a run on a copy of the archive that dumps the meeting.

#include "MediaTools.h"
#include "ProgramProcess.h"
#include "TestSupport.h"

#include "entry/RetranscribeCommand.h"
#include "records/Records.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;
using namespace sayloom;
using sayloom::testing::RunResult;
using sayloom::testing::runProgram;
using sayloom::testing::Sandbox;

namespace {

const QString copyRefusal = u"--retranscribe работает только на КОПИИ стора: передайте -sayloom.storage.dataDirectory "
                            u"<папка с копией default.store> (не живой каталог данных).\n"_s;

// A copy of an archive in `folder`: meetings with the given ids, each with a recording folder.
void buildCopy(const QString &folder, const QList<QUuid> &ids)
{
    QDir().mkpath(folder + u"/Recordings"_s);
    std::shared_ptr<ModelContainer> container = ModelContainer::open(ArchiveSchema::schema(), folder + u"/default.store"_s);
    ModelContext &context = container->mainContext();
    double startedAt = 1.7e9;
    for (const QUuid &id : ids) {
        const QString audio = id.toString(QUuid::WithoutBraces).toUpper();
        Meeting meeting(id, u"Созвон"_s, Date(startedAt += 3600), 4.0, u"done"_s, audio);
        context.insert(meeting);
        QDir().mkpath(folder + u"/Recordings/"_s + audio);
    }
    context.save();
}

} // namespace

TEST(RetranscribeCommand, TheLiveFolderIsRefusedHoweverItIsSpelled)
{
    QTemporaryDir dir;
    const QString live = dir.path() + u"/Live"_s;
    QDir().mkpath(live);
    ASSERT_TRUE(QFile::link(live, dir.path() + u"/link"_s));
    struct Case {
        const char *name;
        std::optional<QString> folder;
        bool refused;
    };
    const Case cases[] = {
        {"no folder", std::nullopt, true},
        {"the live folder", live, true},
        {"through a link", dir.path() + u"/link"_s, true},
        {"in other letter case", dir.path() + u"/LIVE"_s, true},
        {"with a trailing slash", live + u'/', true},
        {"a copy", dir.path() + u"/Copy"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RetranscribeCommand::refusesFolder(c.folder, {u"/nonexistent/standard"_s, live}), c.refused) << c.name;
}

TEST(RetranscribeCommand, UsageAndCopyChecksComeBeforeTheStore)
{
    Sandbox sandbox;
    struct Case {
        QStringList arguments;
        QString error;
    };
    const QString copy = sandbox.path(u"copy"_s);
    const Case cases[] = {
        {{u"--retranscribe"_s}, u"Использование: --retranscribe <id-встречи из --list-meetings> [--out <файл>] [--force]\n"_s},
        {{u"--retranscribe"_s, u"--force"_s}, u"Использование: --retranscribe <id-встречи из --list-meetings> [--out <файл>] [--force]\n"_s},
        {{u"--retranscribe"_s, u"abc"_s, u"--out"_s, u"--force"_s, u"-sayloom.storage.dataDirectory"_s, copy},
         u"--out: нужен путь к файлу дампа.\n"_s},
        {{u"--retranscribe"_s, u"abc"_s}, copyRefusal},
        {{u"--retranscribe"_s, u"abc"_s, u"-sayloom.storage.dataDirectory"_s, sandbox.dataFolder()}, copyRefusal},
    };
    for (const Case &c : cases) {
        const RunResult result = runProgram(sandbox, c.arguments);
        EXPECT_EQ(result.exitCode, 1) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(result.standardError, c.error) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(result.standardOutput.isEmpty());
    }
    // Nothing was opened: no store in the live folder.
    EXPECT_FALSE(QFile::exists(sandbox.storeFile()));
}

TEST(RetranscribeCommand, AnIdPrefixMustNameOneMeetingWithTracks)
{
    Sandbox sandbox;
    const QString copy = sandbox.path(u"copy"_s);
    const QUuid first(u"AAAAAAAA-1111-4000-8000-000000000001"_s);
    const QUuid second(u"AAAAAAAA-2222-4000-8000-000000000002"_s);
    buildCopy(copy, {first, second});
    const QStringList folder{u"-sayloom.storage.dataDirectory"_s, copy};

    const RunResult ambiguous = runProgram(sandbox, QStringList{u"--retranscribe"_s, u"aaaa"_s} + folder);
    EXPECT_EQ(ambiguous.exitCode, 1);
    EXPECT_TRUE(ambiguous.standardError.endsWith(u"Префикс «aaaa» неоднозначен (2 встреч). Уточни.\n"_s))
        << ambiguous.standardError.toStdString();

    const RunResult none = runProgram(sandbox, QStringList{u"--retranscribe"_s, u"bbbb"_s} + folder);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.standardError.endsWith(u"Встреча с id, начинающимся на «bbbb», не найдена.\n"_s));

    const RunResult noAudio = runProgram(sandbox, QStringList{u"--retranscribe"_s, u"aaaaaaaa-1111"_s} + folder);
    EXPECT_EQ(noAudio.exitCode, 1);
    EXPECT_TRUE(noAudio.standardError.split(u'\n').contains(u"путь базы: "_s + copy + u"/default.store"_s))
        << noAudio.standardError.toStdString();
    EXPECT_TRUE(noAudio.standardError.endsWith(u"Аудиофайлы этой встречи не найдены.\n"_s));
}

TEST(RetranscribeCommand, ARunOnACopyWritesTheDumpToTheOutFile)
{
    Sandbox sandbox;
    const QString copy = sandbox.path(u"copy"_s);
    const QUuid id(u"CCCCCCCC-1111-4000-8000-000000000001"_s);
    buildCopy(copy, {id});
    // A silent system track: a re-recognition keeps the meeting and finds no lines.
    const QString track = copy + u"/Recordings/"_s + id.toString(QUuid::WithoutBraces).toUpper() + u"/system.m4a"_s;
    ASSERT_TRUE(sayloom::testing::runTool(u"ffmpeg"_s, {u"-loglevel"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                                        u"anullsrc=r=16000:cl=mono"_s, u"-t"_s, u"2"_s, u"-c:a"_s,
                                                        u"aac"_s, u"-y"_s, track}));
    const QString out = sandbox.path(u"dump.txt"_s);
    const RunResult result = runProgram(sandbox, {u"--retranscribe"_s, u"cccccccc"_s, u"--out"_s, out, u"--force"_s,
                                                  u"-sayloom.storage.dataDirectory"_s, copy});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardOutput.isEmpty());
    EXPECT_TRUE(result.standardError.split(u'\n').contains(u"путь базы: "_s + copy + u"/default.store"_s))
        << result.standardError.toStdString();
    EXPECT_TRUE(result.standardError.endsWith(u"дамп: "_s + out + u'\n'));
    QFile dump(out);
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(dump.readAll()).split(u'\n');
    ASSERT_GE(lines.size(), 9);
    EXPECT_EQ(lines[0], u"фаза: done"_s);
    EXPECT_EQ(lines[5], u"участники (0):"_s);
    EXPECT_EQ(lines[6], u"реплики (0):"_s);
    EXPECT_EQ(lines[7], u"журнал распознавания:"_s);
    EXPECT_EQ(lines[8], u"  === Обработка встречи (<дата>) ==="_s);
}

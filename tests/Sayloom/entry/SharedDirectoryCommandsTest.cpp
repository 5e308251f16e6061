// The team directory's commands through the real program: outputs and exit statuses.

#include "ProgramProcess.h"

#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using sayloom::testing::RunResult;
using sayloom::testing::runProgram;
using sayloom::testing::Sandbox;
using sayloom::testing::EnvironmentVariable;

namespace {

QStringList rehearsalFolders(const QString &temporary)
{
    return QDir(temporary).entryList({u"sayloom-directory-rehearsal-*"_s}, QDir::Dirs);
}

} // namespace

TEST(SharedDirectoryCommands, DemoRehearsalReport)
{
    Sandbox sandbox;
    const QString temporary = sandbox.path(u"tmp"_s);
    QDir().mkpath(temporary);
    EnvironmentVariable tmpdir("TMPDIR", temporary);
    const RunResult run = runProgram(sandbox, {u"--directory-rehearsal"_s, u"--demo"_s});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    const QStringList lines = run.standardOutput.split(u'\n');
    EXPECT_EQ(lines.value(0), u"Репетиция каталога команды на ВЫДУМАННЫХ голосах (архив не открывался)"_s);
    EXPECT_EQ(lines.value(1), u"  взято людей: 4"_s);
    EXPECT_EQ(lines.value(3), u"1. «Коллега» опубликовал 3 чел. под своими написаниями имён:"_s);
    EXPECT_TRUE(run.standardOutput.contains(u"\n2. Я опубликовал 3 чел.\n"_s));
    EXPECT_TRUE(run.standardOutput.contains(u"   Записей в каталоге: 4 (было бы 6, если бы голоса не сошлись)\n"_s));
    EXPECT_TRUE(run.standardOutput.contains(u"   Подсказка: «Похоже, это "_s));
    EXPECT_TRUE(run.standardOutput.contains(u" Б; имена открытым текстом: НЕ найдены ✅\n"_s));
    EXPECT_TRUE(rehearsalFolders(temporary).isEmpty());

    const RunResult kept = runProgram(sandbox, {u"--directory-rehearsal"_s, u"--demo"_s, u"--keep-artifacts"_s});
    EXPECT_EQ(kept.exitCode, 0);
    const QStringList folders = rehearsalFolders(temporary);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_TRUE(kept.standardOutput.endsWith(u"\nАртефакты оставлены: "_s + temporary + u'/' + folders.first() + u'\n'));
    EXPECT_TRUE(QDir(temporary + u'/' + folders.first() + u"/team.git"_s).exists());
}

TEST(SharedDirectoryCommands, NothingConfigured)
{
    Sandbox sandbox;
    const RunResult sync = runProgram(sandbox, {u"--directory-sync"_s});
    EXPECT_EQ(sync.exitCode, 1);
    EXPECT_EQ(sync.standardOutput, u"Не указан адрес репозитория.\n"_s);

    const RunResult status = runProgram(sandbox, {u"--directory-status"_s});
    EXPECT_EQ(status.exitCode, 0);
    const QString folder = sandbox.dataHome() + u"/Sayloom/shared-directory"_s;
    EXPECT_EQ(status.standardOutput, u"Каталог команды: выключен\n"
                                     u"  репозиторий: не указан\n"
                                     u"  ключ команды: НЕ задан\n"
                                     u"  этот компьютер (contributor): (ещё не создан)\n"
                                     u"  локальная копия: "_s
                                         + folder + u'\n');

    const RunResult keyless = runProgram(sandbox, {u"--directory-sync"_s, u"-sayloom.sharedDirectory.repoURL"_s, u"/srv/team.git"_s});
    EXPECT_EQ(keyless.exitCode, 1);
    EXPECT_EQ(keyless.standardOutput, u"Не задан ключ команды.\n"_s);

    const RunResult suggest = runProgram(sandbox, {u"--directory-suggest"_s, u"abc"_s});
    EXPECT_EQ(suggest.exitCode, 1);
    EXPECT_EQ(suggest.standardOutput, u"Не задан ключ команды.\n"_s);

    const RunResult preview = runProgram(sandbox, {u"--directory-preview"_s});
    EXPECT_EQ(preview.exitCode, 0);
    EXPECT_EQ(preview.standardOutput, u"К публикации готовы: 0 чел., отпечатков 0\n"
                                      u"Новых фактов: 0 — отпечатков 0, имён 0, утверждений «это один человек» 0\n"
                                      u"(локальная копия каталога пуста — считаю так, будто публикую впервые)\n"
                                      u"Согласие на публикацию: НЕ дано — синхронизация пока только читает каталог\n"_s);
}

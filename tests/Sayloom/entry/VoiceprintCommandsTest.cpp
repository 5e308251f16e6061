// "--remove-meeting-prints", "--import-voiceprints" and the prints that "--restore-person" keeps,
// through the real program on stores built here in the sandbox's data folder.

#include "ProgramProcess.h"

#include "recognition/VoiceEmbedding.h"
#include "recognition/VoiceprintExchange.h"
#include "records/Records.h"
#include "storage/PersistenceController.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>

using namespace Qt::StringLiterals;
using namespace sayloom;
using sayloom::testing::peopleAndPrints;
using sayloom::testing::RunResult;
using sayloom::testing::runProgram;
using sayloom::testing::Sandbox;

namespace {

QList<float> axis(int index)
{
    QList<float> v(8, 0.1f);
    v[index] = 1.0f;
    return v;
}

const QUuid first(u"AAAA0001-0000-0000-0000-000000000001"_s);
const QUuid second(u"AAAA0002-0000-0000-0000-000000000001"_s);
const QUuid third(u"BBBB0003-0000-0000-0000-000000000001"_s);

// Анна with prints of the first meeting (twice), the second and one of unknown origin; two
// meetings share the prefix "aaaa"; the owner is named Анна too.
void buildArchive(const Sandbox &sandbox)
{
    QDir().mkpath(sandbox.dataFolder());
    std::shared_ptr<ModelContainer> container = ModelContainer::open(ArchiveSchema::schema(), sandbox.storeFile());
    ModelContext &context = container->mainContext();
    for (const auto &[id, title] : {std::pair{first, u"Планёрка"_s}, std::pair{second, u"Обзор"_s}, std::pair{third, u"Итоги"_s}})
        context.insert(Meeting(id, title, Date(1.7e9)));
    Speaker anna(QUuid::createUuid(), u"Анна"_s, std::nullopt, std::nullopt, true);
    context.insert(anna);
    anna.setVoiceprints({{axis(0), first}, {axis(1), second}, {axis(2), first}, {axis(3), std::nullopt}});
    Speaker owner(QUuid::createUuid(), u"Анна"_s, std::nullopt, std::nullopt, true, true);
    context.insert(owner);
    Speaker twin(QUuid::createUuid(), u"анна "_s, std::nullopt, std::nullopt, false);
    context.insert(twin);
    twin.setVoiceprints({{axis(5), third}});
    context.save();
}

RunResult run(const Sandbox &sandbox, const QStringList &arguments)
{
    RunResult result = runProgram(sandbox, arguments);
    EXPECT_TRUE(result.finished);
    return result;
}

} // namespace

TEST(RemoveMeetingPrintsCommand, DryRunShowsThePlanAndChangesNothing)
{
    Sandbox sandbox;
    buildArchive(sandbox);
    const QStringList before = peopleAndPrints(sandbox);
    const RunResult dry = run(sandbox, {u"--remove-meeting-prints"_s, u"Анна"_s, u"aaaa0001"_s, u"BBBB"_s, u"--dry-run"_s});
    EXPECT_EQ(dry.exitCode, 0);
    EXPECT_EQ(dry.standardOutput, u"путь базы: "_s + sandbox.storeFile() + u"\n«Анна»: отпечатков 4\n"
                                  u"  [план] убрать отпечаток встречи AAAA0001 «Планёрка»\n"
                                  u"  — BBBB0003 «Итоги»: отпечатка с этой встречи нет\n"
                                  u"Сухой прогон — база не тронута.\n"_s);
    EXPECT_EQ(peopleAndPrints(sandbox), before);
    EXPECT_EQ(sandbox.snapshotCount(), 0);
}

TEST(RemoveMeetingPrintsCommand, RemovesEveryPrintOfTheMeetingsAfterASnapshot)
{
    Sandbox sandbox;
    buildArchive(sandbox);
    const RunResult real = run(sandbox, {u"--remove-meeting-prints"_s, u"Анна"_s, u"AAAA0001"_s});
    EXPECT_EQ(real.exitCode, 0);
    EXPECT_TRUE(real.standardOutput.endsWith(u"  🗑️ убран отпечаток встречи AAAA0001 «Планёрка»\n"
                                             u"Убрано: 2; осталось отпечатков: 2. Резервная копия сделана до правки.\n"_s))
        << real.standardOutput.toStdString();
    EXPECT_EQ(sandbox.snapshotCount(), 1);
    EXPECT_EQ(peopleAndPrints(sandbox), (QStringList{u"Анна*: "_s, u"Анна: AAAA0002,—"_s, u"анна : BBBB0003"_s}));
}

TEST(RemoveMeetingPrintsCommand, AmbiguityAndUsageEndWithStatusOneBeforeAnyChange)
{
    Sandbox sandbox;
    buildArchive(sandbox);
    const QStringList before = peopleAndPrints(sandbox);
    const RunResult prefix = run(sandbox, {u"--remove-meeting-prints"_s, u"Анна"_s, u"bbbb"_s, u"aaaa"_s});
    EXPECT_EQ(prefix.exitCode, 1);
    EXPECT_TRUE(prefix.standardOutput.endsWith(u"Встреча «aaaa» не найдена однозначно (совпадений: 2) — база не тронута.\n"_s));
    const RunResult person = run(sandbox, {u"--remove-meeting-prints"_s, u"анна"_s, u"bbbb"_s});
    EXPECT_EQ(person.exitCode, 1);
    EXPECT_TRUE(person.standardOutput.endsWith(u"Человек «анна» не найден однозначно (совпадений: 0) — база не тронута.\n"_s));
    const RunResult usage = run(sandbox, {u"--remove-meeting-prints"_s, u"Анна"_s, u"--dry-run"_s});
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_EQ(usage.standardOutput, u"Использование: --remove-meeting-prints \"<Имя>\" <id-встречи> [<id-встречи>…] [--dry-run]\n"_s);
    EXPECT_EQ(peopleAndPrints(sandbox), before);
    EXPECT_EQ(sandbox.snapshotCount(), 0);
}

namespace {

QString writeFile(const Sandbox &sandbox, const QByteArray &bytes)
{
    const QString path = sandbox.path(u"voices.json"_s);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QByteArray exchangeFile(const QList<std::pair<QString, QList<QList<float>>>> &people)
{
    VoiceprintExchange::VoiceprintExportFile file;
    file.format = VoiceprintExchange::format;
    file.version = VoiceprintExchange::currentVersion;
    file.exportedAt = Date(1.7e9);
    file.dim = 8;
    for (const auto &[name, vectors] : people) {
        VoiceprintExchange::VoiceprintExportFile::Person person;
        person.name = name;
        for (const QList<float> &vector : vectors)
            person.voiceprints.append({QString::fromLatin1(VoiceEmbedding::data(vector).toBase64())});
        file.people.append(person);
    }
    return VoiceprintExchange::encode(file);
}

} // namespace

TEST(ImportVoiceprintsCommand, PrintsThreeLinesOrFourWithSkippedEntries)
{
    Sandbox sandbox;
    buildArchive(sandbox);
    const QString path = writeFile(sandbox, exchangeFile({{u"Анна"_s, {axis(6)}}, {u"Борис"_s, {axis(7), axis(6)}}}));
    const RunResult clean = run(sandbox, {u"--import-voiceprints"_s, path});
    EXPECT_EQ(clean.exitCode, 0);
    EXPECT_EQ(clean.standardOutput, u"  новых людей: 1\n  дополнено существующих: 1\n  добавлено отпечатков: 3\n"_s);
    EXPECT_EQ(sandbox.snapshotCount(), 1);
    EXPECT_EQ(peopleAndPrints(sandbox),
              (QStringList{u"Анна*: "_s, u"Анна: AAAA0001,AAAA0002,AAAA0001,—,—"_s, u"Борис: —,—"_s, u"анна : BBBB0003"_s}));

    const RunResult again = run(sandbox, {u"--import-voiceprints"_s, path});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.standardOutput,
              u"  новых людей: 0\n  дополнено существующих: 0\n  добавлено отпечатков: 0\n  пропущено записей: 2\n"_s);
}

TEST(ImportVoiceprintsCommand, AFileOfAnotherFormatChangesNothing)
{
    Sandbox sandbox;
    buildArchive(sandbox);
    const QStringList before = peopleAndPrints(sandbox);
    const QString path = writeFile(sandbox, R"({"format":"other","version":3,"exportedAt":"2024-01-01T00:00:00Z","dim":8,"people":[]})");
    const RunResult result = run(sandbox, {u"--import-voiceprints"_s, path});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardOutput.startsWith(u"⚠️ Не удалось прочитать файл: "_s)) << result.standardOutput.toStdString();
    EXPECT_EQ(sandbox.snapshotCount(), 0);
    EXPECT_EQ(peopleAndPrints(sandbox), before);
}

TEST(RestorePersonCommand, TheFoldedRecordsPrintsStay)
{
    Sandbox sandbox;
    buildArchive(sandbox);
    const RunResult result = run(sandbox, {u"--restore-person"_s, u"Анна"_s});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(sandbox.snapshotCount(), 1);
    EXPECT_EQ(peopleAndPrints(sandbox), (QStringList{u"Анна*: "_s, u"Анна: AAAA0001,AAAA0002,AAAA0001,—,BBBB0003"_s}));
}

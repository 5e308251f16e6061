// "--audit-voiceprints" through the real program, on stores built here with the archive's own
// records in the sandbox's data folder.

#include "ProgramProcess.h"

#include "recognition/Voiceprint.h"
#include "records/Records.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <bit>
#include <memory>

using namespace Qt::StringLiterals;
using namespace sayloom;
using sayloom::testing::ProgramProcess;
using sayloom::testing::RunResult;
using sayloom::testing::runProgram;
using sayloom::testing::Sandbox;

namespace {

QList<float> axis(int index)
{
    QList<float> v(8, 0.0f);
    v[index] = 1.0f;
    return v;
}

// A vector in the plane of axes `first` and `second` whose float distance from axis `first` is
// exactly 0.45 (0.51 with `far`).
QList<float> leaning(int first, int second, bool far = false)
{
    QList<float> v(8, 0.0f);
    v[first] = std::bit_cast<float>(far ? 0x3efae148u : 0x3f0ccccdu);
    v[second] = std::bit_cast<float>(far ? 0x3f5f2934u : 0x3f55cd5au);
    return v;
}

QUuid meeting(const char *first)
{
    return QUuid(QString::fromLatin1(first) + u"-0000-0000-0000-000000000001"_s);
}

struct Person {
    QString name;
    QList<Voiceprint> prints;
    bool isNamed = true;
    bool isLocalUser = false;
};

void buildStore(const Sandbox &sandbox, const QList<Person> &people)
{
    QDir().mkpath(sandbox.dataFolder());
    std::shared_ptr<ModelContainer> container = ModelContainer::open(ArchiveSchema::schema(), sandbox.storeFile());
    ModelContext &context = container->mainContext();
    for (const Person &person : people) {
        Speaker speaker(QUuid::createUuid(), person.name, std::nullopt, std::nullopt, person.isNamed, person.isLocalUser);
        speaker.setVoiceprints(person.prints);
        context.insert(speaker);
    }
    context.save();
}

// Two people whose voices lie 0.45 apart.
const QList<Person> lookalikes{{u"Вера"_s, {{axis(3), std::nullopt}}}, {u"Глеб"_s, {{leaning(3, 4), std::nullopt}}}};

// The owner and an unnamed voice, each with a set that would be listed if they were audited.
const QList<Person> notAudited{
    {u"Олег"_s, {{axis(5), std::nullopt}, {axis(6), std::nullopt}}, true, true},
    {u"Собеседник 2"_s, {{axis(5), std::nullopt}, {axis(6), std::nullopt}}, false},
};

RunResult audit(const Sandbox &sandbox, QStringList extra = {})
{
    RunResult result = runProgram(sandbox, QStringList{u"--audit-voiceprints"_s} + extra);
    EXPECT_TRUE(result.finished);
    return result;
}

} // namespace

TEST(VoiceprintAuditCommand, PrintsTheThreeSections)
{
    Sandbox sandbox;
    QList<Person> people{
        // A print of Борис's voice got into Анна's set.
        {u"Анна"_s, {{axis(0), meeting("A0A0A0A0")}, {axis(0), meeting("A1A1A1A1")}, {axis(1), std::nullopt}}},
        {u"Борис"_s, {{axis(1), meeting("B0B0B0B0")}}},
        // A print far from everybody: noise.
        {u"Евгений"_s, {{axis(5), meeting("E0E0E0E0")}, {axis(5), std::nullopt}, {leaning(5, 2, true), meeting("E4E4E4E4")}}},
        // A set spread within reason.
        {u"Жанна"_s, {{axis(6), meeting("F5F5F5F5")}, {leaning(6, 7), meeting("F6F6F6F6")}}},
        {u"Дмитрий"_s, {}},
    };
    people += lookalikes;
    people += notAudited;
    buildStore(sandbox, people);

    const RunResult result = audit(sandbox);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(result.standardOutput,
              u"ВОЗМОЖНО ОШИБОЧНЫЕ ОТПЕЧАТКИ (голос человека рассогласован):\n"
              u"  ‼️ «Анна»: внутр. расстояние 1.000 (порог 0.30) → снимок №3 [встреча —] выпадает (ср. 1.000)"
              u"  [🔀 звучит как «Борис» 0.000 — разобрать встречу]\n"
              u"  ‼️ «Евгений»: внутр. расстояние 0.510 (порог 0.30) → снимок №3 [встреча E4E4E4E4] выпадает (ср. 0.510)"
              u"  [🗑️ шум — убрать]\n"
              u"  ⚠️ «Жанна»: внутр. расстояние 0.450 (порог 0.30) → снимок №1 [встреча F5F5F5F5] выпадает (ср. 0.450)"
              u"  [✅ норм. разброс]\n"
              u"ПОХОЖИЕ ЛЮДИ (распознаются друг за друга — возможно, один человек):\n"
              u"  ⚠️ «Вера» ↔ «Глеб»: похожесть 0.450 · ближайший снимок 0.450\n"
              u"БЕЗ ОТПЕЧАТКОВ (названы, но не узнаются по голосу):\n"
              u"  • Дмитрий\n"_s);
}

TEST(VoiceprintAuditCommand, OnlyLookAlikesAndCleanArchives)
{
    Sandbox pairs;
    buildStore(pairs, lookalikes + notAudited);
    const RunResult lookalikeOnly = audit(pairs);
    EXPECT_EQ(lookalikeOnly.exitCode, 0);
    EXPECT_EQ(lookalikeOnly.standardOutput, u"ПОХОЖИЕ ЛЮДИ (распознаются друг за друга — возможно, один человек):\n"
                                            u"  ⚠️ «Вера» ↔ «Глеб»: похожесть 0.450 · ближайший снимок 0.450\n"_s);

    // Only the owner is named: nothing to audit.
    Sandbox owner;
    buildStore(owner, notAudited);
    const RunResult clean = audit(owner);
    EXPECT_EQ(clean.exitCode, 0);
    EXPECT_EQ(clean.standardOutput, u"ЧИСТО — подозрительных отпечатков не найдено ✅\n"_s);
}

TEST(VoiceprintAuditCommand, AnUnreadableStoreEndsWithStatusOne)
{
    Sandbox sandbox;
    ASSERT_TRUE(sayloom::testing::placeUnreadableStore(sandbox));

    const RunResult result = audit(sandbox);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardOutput, QString());
    EXPECT_FALSE(result.standardError.trimmed().isEmpty());
}

TEST(VoiceprintAuditCommand, IsRefusedWhileTheApplicationRunsUnlessForced)
{
    Sandbox sandbox;
    buildStore(sandbox, lookalikes);
    ProgramProcess running(sandbox, {});
    ASSERT_TRUE(running.waitForError(u"perf launch.storeOpenAndSnapshot "_s)) << running.standardError().toStdString();

    const RunResult refused = audit(sandbox);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.standardOutput, QString());
    EXPECT_TRUE(refused.standardError.startsWith(u"Sayloom сейчас запущен."_s)) << refused.standardError.toStdString();

    const RunResult forced = audit(sandbox, {u"--force"_s});
    EXPECT_EQ(forced.exitCode, 0) << forced.standardError.toStdString();
    EXPECT_TRUE(forced.standardOutput.startsWith(u"ПОХОЖИЕ ЛЮДИ"_s)) << forced.standardOutput.toStdString();
}

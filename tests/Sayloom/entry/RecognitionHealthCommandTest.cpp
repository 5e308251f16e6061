// "--recognition-health" and "--remove-outlier-prints": the text of every line form, the removal
// plan, and both commands through the real program on an archive built in the sandbox.

#include "ArchiveFixture.h"
#include "ProgramProcess.h"
#include "entry/VoiceprintCommands.h"

#include "foundation/UuidText.h"
#include "recognition/VoiceEmbedding.h"
#include "records/Records.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <memory>
#include <numbers>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::RecognitionHealth;
using sayloom::testing::ArchiveFixture;
using sayloom::testing::peopleAndPrints;
using sayloom::testing::ProgramProcess;
using sayloom::testing::RunResult;
using sayloom::testing::runProgram;
using sayloom::testing::Sandbox;
using sayloom::testing::voiceAt;

namespace {

QList<float> axis(int index)
{
    return voiceAt(0, index, (index + 1) % 8);
}

QUuid meeting(int n)
{
    return QUuid(u"%1-0000-4000-8000-000000000000"_s.arg(n, 8, 10, QLatin1Char('0')));
}

const QUuid anna(u"A0000001-0000-4000-8000-000000000000"_s), boris(u"B0000002-0000-4000-8000-000000000000"_s),
    stranger(u"C0000003-0000-4000-8000-000000000000"_s);

// ---- A store in the sandbox -----------------------------------------------------------------------

struct Voice {
    QString name;
    QList<Voiceprint> prints;
    QList<std::tuple<int, QList<float>, double>> lines;  // meeting, voice, seconds
    std::optional<Speaker> record{};
};

// One person per voice and one meeting per meeting number, each line as long as its seconds; plus
// `emptyMeetings` meetings without lines.
void buildStore(const Sandbox &sandbox, QList<Voice> voices, int emptyMeetings = 0)
{
    QDir().mkpath(sandbox.dataFolder());
    std::shared_ptr<ModelContainer> container = ModelContainer::open(ArchiveSchema::schema(), sandbox.storeFile());
    ModelContext &context = container->mainContext();
    QHash<int, Meeting> meetings;
    for (Voice &voice : voices) {
        Speaker speaker(QUuid::createUuid(), voice.name, std::nullopt, std::nullopt, true);
        context.insert(speaker);
        speaker.setVoiceprints(voice.prints);
        for (const auto &[number, embedding, seconds] : voice.lines) {
            if (!meetings.contains(number)) {
                Meeting record(meeting(number), u"Встреча %1"_s.arg(number), Date(1.7e9 + number));
                context.insert(record);
                meetings.insert(number, record);
            }
            Utterance line(QUuid::createUuid(), 0, seconds, u"реплика"_s, std::nullopt, speaker, std::nullopt,
                           VoiceEmbedding::data(embedding));
            line.setMeeting(*meetings.constFind(number));
        }
    }
    for (int i = 0; i < emptyMeetings; ++i)
        context.insert(Meeting(meeting(900 + i), u"Пустая"_s, Date(1.8e9 + i)));
    context.save();
}

// One of each fault: a foreign legacy print in Анна's set, Евгений's voice under Дмитрий's name in
// meeting 10, Жанна and Глеб taken for each other, and Ирина's voice too short to check.
QList<Voice> faultyArchive()
{
    return {
        {u"Анна"_s, {{voiceAt(0), meeting(1)}, {voiceAt(3), meeting(2)}, {voiceAt(60), std::nullopt}}, {{1, voiceAt(0), 40}}},
        {u"Вера"_s, {{voiceAt(60), meeting(6)}}, {{6, voiceAt(60), 40}}},
        {u"Дмитрий"_s, {{axis(2), meeting(7)}, {axis(2), meeting(8)}}, {{7, axis(2), 40}, {10, axis(3), 40}}},
        {u"Евгений"_s, {{axis(3), meeting(11)}, {axis(3), meeting(12)}}, {{11, axis(3), 40}}},
        {u"Жанна"_s, {{voiceAt(0, 4, 5), meeting(13)}, {voiceAt(0, 4, 5), meeting(14)}},
         {{13, voiceAt(0, 4, 5), 40}, {14, voiceAt(26, 4, 5), 40}}},
        {u"Глеб"_s, {{voiceAt(30, 4, 5), meeting(15)}, {voiceAt(30, 4, 5), meeting(16)}}, {{16, voiceAt(4, 4, 5), 40}}},
        {u"Ирина"_s, {{axis(6), std::nullopt}}, {{17, axis(6), 20}}},
    };
}

RunResult run(const Sandbox &sandbox, const QStringList &arguments)
{
    RunResult result = runProgram(sandbox, arguments);
    EXPECT_TRUE(result.finished);
    return result;
}

const QString faultyDiagnoses = u"Проверено встреч: 9, пропущено (без эмбеддингов): 1\n"
                                u"Не проверено голосов: 1 — меньше 30с речи (вывод был бы шумом)\n"
                                u"ДИАГНОЗЫ (причина → лекарство):\n"
                                u"  🧬 загрязнён набор «Анна»: выброс №3 [встреча —(старый)], разброс 0.50 → убрать выброс\n"
                                u"  🏷️ битая разметка [встреча 00000010]: голос «Дмитрий» звучит как «Евгений» → переназначить реплики\n"
                                u"  👥 похожие «Жанна»↔«Глеб» (0.13): узнаются верно — оставить\n"_s;

} // namespace

// ---- The text -------------------------------------------------------------------------------------

TEST(RecognitionHealthText, EveryLineForm)
{
    Report report;
    report.coveredMeetings = 4;
    report.skippedMeetings = 2;
    report.thinQueries = 3;
    report.speakerHealth = {{anna, u"Анна"_s, 1, 0, 0}, {boris, u"Борис"_s, 0, 1, 1}};
    report.findings = {
        {u"inc"_s, {Diagnosis::ContaminatedSet{anna, 4, meeting(77), 0.625f}}, Severity::critical, {}, {RecommendedAction::RemoveOutlierPrint{anna, 4}}},
        {u"inc2"_s, {Diagnosis::ContaminatedSet{stranger, 0, std::nullopt, 1.0f}}, Severity::critical, {}, {RecommendedAction::LeaveAlone{}}},
        {u"mis"_s, {Diagnosis::MislabeledMeeting{meeting(12345678), anna, stranger}}, Severity::critical, {}, {RecommendedAction::LeaveAlone{}}},
        {u"look"_s, {Diagnosis::LookAlike{anna, boris, 0.2049f, true}}, Severity::warning, {}, {RecommendedAction::LeaveAlone{}}},
        {u"look2"_s, {Diagnosis::LookAlike{boris, stranger, infinity, false}}, Severity::critical, {}, {RecommendedAction::LeaveAlone{}}},
    };
    EXPECT_EQ(recognitionHealthText(report),
              u"Проверено встреч: 4, пропущено (без эмбеддингов): 2\n"
              u"Не проверено голосов: 3 — меньше 30с речи (вывод был бы шумом)\n"
              u"ДИАГНОЗЫ (причина → лекарство):\n"
              u"  🧬 загрязнён набор «Анна»: выброс №5 [встреча 00000077], разброс 0.62 → убрать выброс\n"
              u"  🧬 загрязнён набор «—»: выброс №1 [встреча —(старый)], разброс 1.00 → убрать выброс\n"
              u"  🏷️ битая разметка [встреча 12345678]: голос «Анна» звучит как «—» → переназначить реплики\n"
              u"  👥 похожие «Анна»↔«Борис» (0.20): узнаются верно — оставить\n"
              u"  👥 похожие «Борис»↔«—» (inf): модель не различает — нужен контекст\n"_s);

    Report clean;
    EXPECT_EQ(recognitionHealthText(clean), u"Проверено встреч: 0, пропущено (без эмбеддингов): 0\nПРОБЛЕМ УЗНАВАНИЯ НЕ НАЙДЕНО ✅\n"_s);
}

// ---- The removal plan -------------------------------------------------------------------------------

TEST(OutlierPrintPlan, HoldsEachPositionOnceAndRemovesExactlyThose)
{
    ArchiveFixture archive;
    QList<Voiceprint> prints;
    for (int i = 0; i < 6; ++i)
        prints.append({voiceAt(i * 10), meeting(i + 1)});
    Speaker person = archive.speaker(u"Анна"_s, prints);
    archive.context().save();

    const auto removal = [&](int index, std::optional<QUuid> from) {
        return Finding{u"inc"_s, {Diagnosis::ContaminatedSet{person.id(), index, from, 0.6f}}, Severity::critical, {},
                       {RecommendedAction::RemoveOutlierPrint{person.id(), index}}};
    };
    Report report;
    // Two outliers of one person, one of them named twice, and a person who is gone.
    report.findings = {removal(1, meeting(2)), removal(4, meeting(5)), removal(4, meeting(5)),
                       {u"inc"_s, {Diagnosis::ContaminatedSet{boris, 0, std::nullopt, 0.6f}}, Severity::critical, {},
                        {RecommendedAction::RemoveOutlierPrint{boris, 0}}},
                       {u"look"_s, {Diagnosis::LookAlike{anna, boris, 0.1f, true}}, Severity::warning, {}, {RecommendedAction::LeaveAlone{}}}};
    const OutlierPrintPlan plan = OutlierPrintPlan::of(report);
    EXPECT_EQ(plan.people, (QList<QUuid>{person.id(), boris}));
    EXPECT_EQ(plan.positions.value(person.id()), (std::set<int, std::greater<int>>{4, 1}));

    const QHash<QUuid, QString> names{{boris, u"Борис"_s}};
    const auto [dryText, dryCount] = carryOut(plan, names, archive.context(), true);
    EXPECT_EQ(dryText, u"  [план] «Анна»: снимок №5 [встреча 00000005]\n"
                       u"  [план] «Анна»: снимок №2 [встреча 00000002]\n"
                       u"  ⚠️ спикер Борис не найден — пропущен\n"_s);
    EXPECT_EQ(dryCount, 2);
    EXPECT_EQ(person.voiceprints(), prints);

    const auto [text, count] = carryOut(plan, {}, archive.context(), false);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(text.endsWith(u"  ⚠️ спикер B0000002-0000-4000-8000-000000000000 не найден — пропущен\n"_s)) << text.toStdString();
    QList<Voiceprint> kept = prints;
    kept.removeAt(4);
    kept.removeAt(1);
    EXPECT_EQ(person.voiceprints(), kept);
}

// ---- Through the program ------------------------------------------------------------------------------

TEST(RecognitionHealthCommand, PrintsTheDiagnosesOfTheArchive)
{
    Sandbox sandbox;
    buildStore(sandbox, faultyArchive(), 1);
    const RunResult result = run(sandbox, {u"--recognition-health"_s});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(result.standardOutput, faultyDiagnoses);
}

TEST(RecognitionHealthCommand, RemovingTheOutlierTakesOutThePrintTheFindingNames)
{
    Sandbox sandbox;
    buildStore(sandbox, faultyArchive(), 1);
    const QStringList before = peopleAndPrints(sandbox);

    const RunResult dry = run(sandbox, {u"--remove-outlier-prints"_s, u"--dry-run"_s});
    EXPECT_EQ(dry.exitCode, 0) << dry.standardError.toStdString();
    EXPECT_EQ(dry.standardOutput, u"  [план] «Анна»: снимок №3 [встреча —(старый)]\n"
                                  u"Сухой прогон: к удалению 1 снимков, база не тронута.\n"_s);
    EXPECT_EQ(peopleAndPrints(sandbox), before);
    EXPECT_EQ(sandbox.snapshotCount(), 0);

    const RunResult real = run(sandbox, {u"--remove-outlier-prints"_s});
    EXPECT_EQ(real.exitCode, 0) << real.standardError.toStdString();
    EXPECT_EQ(real.standardOutput, u"  🗑️ «Анна»: убран снимок №3 [встреча —(старый)]\n"
                                   u"Убрано снимков: 1. Резервная копия сделана до правки.\n"
                                   u"Если у человека в наборе больше одного выброса, повторный запуск найдёт следующий.\n"_s);
    EXPECT_EQ(sandbox.snapshotCount(), 1);
    EXPECT_TRUE(peopleAndPrints(sandbox).contains(u"Анна: 00000001,00000002"_s)) << peopleAndPrints(sandbox).join(u" | ").toStdString();

    // The set is clean now: the check finds the other two faults only.
    const RunResult after = run(sandbox, {u"--recognition-health"_s});
    EXPECT_FALSE(after.standardOutput.contains(u"загрязнён"_s)) << after.standardOutput.toStdString();
    EXPECT_TRUE(after.standardOutput.contains(u"битая разметка"_s));
    const RunResult nothing = run(sandbox, {u"--remove-outlier-prints"_s});
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_EQ(nothing.standardOutput, u"Загрязнённых наборов не найдено — удалять нечего ✅\n"_s);
    EXPECT_EQ(sandbox.snapshotCount(), 1);
}

TEST(RecognitionHealthCommand, AnArchiveOfShortVoicesIsClean)
{
    Sandbox sandbox;
    buildStore(sandbox, {{u"Анна"_s, {{voiceAt(0), meeting(1)}}, {{2, voiceAt(0), 29.5}, {3, voiceAt(90), 10}}}});
    const RunResult result = run(sandbox, {u"--recognition-health"_s});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, u"Проверено встреч: 2, пропущено (без эмбеддингов): 0\n"
                                     u"Не проверено голосов: 2 — меньше 30с речи (вывод был бы шумом)\n"
                                     u"ПРОБЛЕМ УЗНАВАНИЯ НЕ НАЙДЕНО ✅\n"_s);
}

TEST(RecognitionHealthCommand, AnUnreadableStoreEndsWithStatusOne)
{
    Sandbox sandbox;
    ASSERT_TRUE(sayloom::testing::placeUnreadableStore(sandbox));
    for (const QString &command : {u"--recognition-health"_s, u"--remove-outlier-prints"_s}) {
        const RunResult result = run(sandbox, {command});
        EXPECT_EQ(result.exitCode, 1) << command.toStdString();
        EXPECT_EQ(result.standardOutput, QString()) << command.toStdString();
        EXPECT_FALSE(result.standardError.trimmed().isEmpty()) << command.toStdString();
    }
}

TEST(RecognitionHealthCommand, IsRefusedWhileTheApplicationRunsUnlessForced)
{
    Sandbox sandbox;
    buildStore(sandbox, faultyArchive(), 1);
    ProgramProcess running(sandbox, {});
    ASSERT_TRUE(running.waitForError(u"perf launch.storeOpenAndSnapshot "_s)) << running.standardError().toStdString();

    for (const QString &command : {u"--recognition-health"_s, u"--remove-outlier-prints"_s}) {
        const RunResult refused = run(sandbox, {command});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.standardOutput, QString());
        EXPECT_TRUE(refused.standardError.startsWith(u"Sayloom сейчас запущен."_s)) << refused.standardError.toStdString();
    }
    const RunResult forced = run(sandbox, {u"--recognition-health"_s, u"--force"_s});
    EXPECT_EQ(forced.exitCode, 0) << forced.standardError.toStdString();
    EXPECT_EQ(forced.standardOutput, faultyDiagnoses);
}

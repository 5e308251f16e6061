// The names-from-conversation pass: its input from a real store file (rows, voices, candidates),
// the matching of the model's answer to the voices, and the request against the scripted loopback
// peer with its journal line and lifecycle lines.

#include "ArchiveFixture.h"
#include "ScriptedModel.h"
#include "TestSupport.h"

#include "foundation/UuidText.h"
#include "llm/NameCuePass.h"
#include "settings/AppSettings.h"
#include "storage/LifecycleLog.h"

#include <QDir>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using Kind = ScriptedModel::Kind;

namespace {

QByteArray calendarEvent()
{
    return u"{\"eventID\":\"e1\",\"title\":\"Бюджет\",\"start\":0,\"end\":3600,\"organizer\":\"Анна Смирнова\","
           u"\"userIsOrganizer\":false,\"isRecurring\":false,\"attendees\":[{\"name\":\"Пётр Иванов\",\"kind\":\"required\","
           u"\"isYou\":false},{\"name\":\"Я Сам\",\"kind\":\"required\",\"isYou\":true}],\"agendaTruncated\":false,"
           u"\"linkedAt\":0,\"linkedByUser\":false,\"namesDismissed\":false}"_s.toUtf8();
}

CallRoster roster(const QList<std::tuple<QString, QString, bool>> &people)
{
    CallRoster roster;
    roster.service = u"ktalk"_s;
    for (const auto &[key, name, local] : people)
        roster.participants.append({key, name, local});
    return roster;
}

QStringList lifecycleLines()
{
    QFile file(LifecycleLog::fileURL());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

qsizetype lifecycleCount(const QString &fragment)
{
    qsizetype count = 0;
    for (const QString &line : lifecycleLines())
        count += line.contains(fragment) ? 1 : 0;
    return count;
}

class NameCuePassTest : public ::testing::Test {
protected:
    ArchiveFixture archive;
    Speaker owner{QUuid::createUuid(), u"Я"_s, std::nullopt, std::nullopt, true, true};
    Speaker anna = archive.speaker(u"Анна Смирнова"_s);
    Speaker ten{QUuid::createUuid(), u"Собеседник 10"_s};
    Speaker two{QUuid::createUuid(), u"Собеседник 2"_s};
    QTemporaryDir folder;

    void SetUp() override
    {
        // The lifecycle log is written only into an existing data folder.
        QDir().mkpath(AppSettings::StorageLocation::current().dataDir);
        archive.context().insert(owner);
        archive.context().insert(ten);
        archive.context().insert(two);
    }

    Meeting meeting(bool withCalendar = true, const std::optional<CallRoster> &callRoster = std::nullopt)
    {
        MeetingBuilder builder(archive, u"Созвон"_s);
        builder.line(0, 2, u"Привет, Анна"_s, owner)
            .line(3, 5, u"Здравствуйте"_s, ten)
            .line(5.1, 6, u" да "_s, ten)
            .line(7, 8, u"шум"_s)
            .line(9, 10, u"   "_s, two)
            .line(11, 12, u"Коллеги"_s, anna)
            .line(13, 14.04, u"Меня зовут Олег"_s, two);
        if (callRoster)
            builder.roster(*callRoster);
        Meeting built = builder.build();
        if (withCalendar)
            built.setCalendarEventData(calendarEvent());
        archive.context().save();
        return built;
    }

    QString journal() const { return folder.filePath(u"name-cues.jsonl"_s); }
};

TEST_F(NameCuePassTest, InputRowsVoicesAndCandidates)
{
    const Meeting built = meeting(true, roster({{u"a"_s, u"Анна Смирнова"_s, false},
                                                {u"me"_s, u"Максим Локальный"_s, true},
                                                {u"b"_s, u"Собеседник 4"_s, false},
                                                {u"c"_s, u"Олег Петров"_s, false}}));
    const std::optional<NameCuePass::Input> input = NameCuePass::input(built, {u"Пётр Иванов"_s, u" Мария "_s, u"Я"_s});
    ASSERT_TRUE(input.has_value());
    const QList<NameCuePrompt::Row> rows{{0, u"Я"_s, u"Привет, Анна"_s},
                                         {3, u"Собеседник 10"_s, u"Здравствуйте"_s},
                                         {5.1, u"Собеседник 10"_s, u"да"_s},
                                         {7, u"[без кластера]"_s, u"шум"_s},
                                         {11, u"Анна Смирнова"_s, u"Коллеги"_s},
                                         {13, u"Собеседник 2"_s, u"Меня зовут Олег"_s}};
    EXPECT_EQ(input->rows, rows);
    // Numbers inside names compare by value; a line of blanks still counts as speech.
    const QList<NameCuePass::Voice> voices{{u"Собеседник 2"_s, two.id(), u"Собеседник 2"_s, 2.0, {{9, 10}, {13, 14}}},
                                           {u"Собеседник 10"_s, ten.id(), u"Собеседник 10"_s, 2.9, {{3, 6}}}};
    EXPECT_EQ(input->voices, voices);
    EXPECT_EQ(input->recognizedNames, QStringList{u"Анна Смирнова"_s});
    EXPECT_EQ(input->candidates, (QStringList{u"Анна Смирнова"_s, u"Пётр Иванов"_s, u"Олег Петров"_s, u"Мария"_s}));
    EXPECT_EQ(input->candidateSources, (QStringList{u"calendar"_s, u"roster"_s, u"people"_s}));
}

TEST_F(NameCuePassTest, CandidateSourcesCountOnlyWhenTheyAddAName)
{
    // The roster repeats the calendar's people in another form: it adds nothing and is no source.
    const Meeting built = meeting(true, roster({{u"a"_s, u"Смирнова Анна"_s, false}, {u"b"_s, u"Пётр Иванов"_s, false}}));
    const auto input = NameCuePass::input(built, {u"Анна Смирнова"_s});
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->candidates, (QStringList{u"Анна Смирнова"_s, u"Пётр Иванов"_s}));
    EXPECT_EQ(input->candidateSources, QStringList{u"calendar"_s});

    const auto bare = NameCuePass::input(meeting(false), {});
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(bare->candidates.isEmpty());
    EXPECT_TRUE(bare->candidateSources.isEmpty());
}

TEST_F(NameCuePassTest, NoInputWhenEveryOtherVoiceIsNamed)
{
    Meeting built = MeetingBuilder(archive, u"Все названы"_s).line(0, 1, u"да"_s, owner).line(1, 2, u"нет"_s, anna).build();
    archive.context().save();
    EXPECT_FALSE(NameCuePass::input(built, {u"Анна Смирнова"_s}).has_value());
}

TEST_F(NameCuePassTest, AnswersMatchVoicesByNormalisedLabel)
{
    const auto input = NameCuePass::input(meeting(), {});
    ASSERT_TRUE(input.has_value());
    const QList<NameCuePrompt::Assignment> assignments{
        {u"собеседник   2"_s, u"Олег Петров"_s, 0.9, u"Меня зовут Олег"_s},
        {u"Собеседник 2"_s, u"Другой"_s, 0.1, std::nullopt},
        {u"Собеседник 99"_s, u"Кто-то"_s, 1, std::nullopt},
        {u"Собеседник 10"_s, std::nullopt, 0.4, u"молчит"_s},
    };
    const QList<NameCueJournal::Proposal> proposals = NameCuePass::proposals(*input, assignments);
    ASSERT_EQ(proposals.size(), 2);
    EXPECT_EQ(proposals[0].suggested, u"Олег Петров"_s);
    EXPECT_DOUBLE_EQ(proposals[0].confidence, 0.9);
    EXPECT_EQ(proposals[0].evidence, u"Меня зовут Олег"_s);
    EXPECT_FALSE(proposals[0].fromCandidates);
    EXPECT_FALSE(proposals[0].sharesNameWithRecognized);
    EXPECT_EQ(proposals[1].suggested, std::nullopt);
    EXPECT_DOUBLE_EQ(proposals[1].confidence, 0.4);
    EXPECT_FALSE(proposals[1].fromCandidates);

    // A proposal of a candidate (in another form) that shares a word with a recognised person.
    const QList<NameCueJournal::Proposal> named =
        NameCuePass::proposals(*input, QList<NameCuePrompt::Assignment>{{u"Собеседник 10"_s, u"Иванов Пётр"_s, 0.7, {}}});
    EXPECT_TRUE(named[1].fromCandidates);
    EXPECT_FALSE(named[1].sharesNameWithRecognized);
    const QList<NameCueJournal::Proposal> shared =
        NameCuePass::proposals(*input, QList<NameCuePrompt::Assignment>{{u"Собеседник 10"_s, u"Анна Кузнецова"_s, 0.7, {}}});
    EXPECT_TRUE(shared[1].sharesNameWithRecognized);
    EXPECT_FALSE(shared[1].fromCandidates);
}

TEST_F(NameCuePassTest, RequestWritesTheJournalLineAndTheSummaryLine)
{
    const Meeting built = meeting();
    const auto input = NameCuePass::input(built, {});
    ASSERT_TRUE(input.has_value());
    ScriptedModel model;
    model.answer(Kind::names, u"Ответ: {\"assignments\":[{\"label\":\"Собеседник 2\",\"name\":\"Олег Петров\","
                              u"\"confidence\":0.9,\"evidence\":\"Меня зовут Олег\"}]}"_s);
    const LLMCorrectionService service;
    runSync(NameCuePass::proposeNames(*input, built.id(), true, model.config(false, false, false), &service, journal(), {}));

    ASSERT_EQ(model.count(Kind::names), 1);
    const auto &request = model.requests().first();
    EXPECT_EQ(request.messageContent(1).count(u"[00:13] Собеседник 2: Меня зовут Олег"_s), 1);
    const QList<NameCueJournal::Line> lines = NameCueJournal::read(journal());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].type, u"run"_s);
    EXPECT_EQ(lines[0].meeting, built.id());
    ASSERT_TRUE(lines[0].run.has_value());
    const NameCueJournal::Run &run = *lines[0].run;
    EXPECT_TRUE(run.reprocess);
    EXPECT_TRUE(run.parsed);
    EXPECT_EQ(run.error, std::nullopt);
    EXPECT_EQ(run.labels, 2);
    EXPECT_EQ(run.candidates, 2);
    EXPECT_EQ(run.candidateSources, QStringList{u"calendar"_s});
    EXPECT_EQ(run.model, u"test-model"_s);
    EXPECT_FALSE(run.truncated);
    EXPECT_GT(run.promptChars, 0);
    ASSERT_EQ(run.proposals.size(), 2);
    EXPECT_EQ(run.proposals[0].suggested, u"Олег Петров"_s);
    EXPECT_EQ(run.proposals[0].spans, (QList<std::array<double, 2>>{{9, 10}, {13, 14}}));
    EXPECT_EQ(run.proposals[1].suggested, std::nullopt);
    EXPECT_EQ(lifecycleCount(u"ТЕНЕВОЙ РАЗБОР ИМЁН: встреча "_s + uuidText(built.id()) + u", безымянных 2, предложено 1, "_s), 1);
}

TEST_F(NameCuePassTest, UnreadableAnswerAndFailedRequest)
{
    const Meeting built = meeting();
    const auto input = NameCuePass::input(built, {});
    ASSERT_TRUE(input.has_value());
    const LLMCorrectionService service;
    const QString id = uuidText(built.id());

    ScriptedModel unreadable;
    unreadable.answer(Kind::names, u"Не знаю, кто это."_s);
    runSync(NameCuePass::proposeNames(*input, built.id(), false, unreadable.config(false, false, false), &service, journal(), {}));

    ScriptedModel failing;
    failing.fail(Kind::names, 400);
    runSync(NameCuePass::proposeNames(*input, built.id(), false, failing.config(false, false, false), &service, journal(), {}));

    const QList<NameCueJournal::Line> lines = NameCueJournal::read(journal());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_FALSE(lines[0].run->parsed);
    EXPECT_EQ(lines[0].run->error, u"ответ без JSON assignments"_s);
    EXPECT_FALSE(lines[1].run->parsed);
    ASSERT_TRUE(lines[1].run->error.has_value());
    EXPECT_TRUE(lines[1].run->error->contains(u"модель недоступна"_s)) << lines[1].run->error->toStdString();
    for (const NameCueJournal::Line &line : lines) {
        ASSERT_EQ(line.run->proposals.size(), 2);
        for (const NameCueJournal::Proposal &proposal : line.run->proposals) {
            EXPECT_EQ(proposal.suggested, std::nullopt);
            EXPECT_EQ(proposal.confidence, 0);
            EXPECT_FALSE(proposal.fromCandidates);
        }
    }
    EXPECT_EQ(lifecycleCount(u"ТЕНЕВОЙ РАЗБОР ИМЁН: ошибка LLM для встречи "_s + id + u": "_s), 1);
    EXPECT_EQ(lifecycleCount(u"ТЕНЕВОЙ РАЗБОР ИМЁН: встреча "_s + id + u", безымянных 2, предложено 0, "_s), 2);
}

TEST_F(NameCuePassTest, CancelledWhileTheModelThinksWritesNothing)
{
    const Meeting built = meeting();
    const auto input = NameCuePass::input(built, {});
    ASSERT_TRUE(input.has_value());
    const LLMCorrectionService service;
    CancellationSource stop;
    ScriptedModel model;
    model.script(Kind::names, [&stop](ScriptedModel::Exchange exchange) {
        stop.cancel();
        exchange->respond(200, ChatCompletionServer::completion(u"{\"assignments\":[]}"_s));
    });
    runSync(NameCuePass::proposeNames(*input, built.id(), false, model.config(false, false, false), &service, journal(),
                                      stop.token()));
    EXPECT_EQ(model.count(Kind::names), 1);
    EXPECT_TRUE(NameCueJournal::read(journal()).isEmpty());
    EXPECT_EQ(lifecycleCount(uuidText(built.id())), 0);
}

TEST(NameCueJournalFile, LinesRoundTripAndUnreadableOnesAreSkipped)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"name-cues.jsonl"_s);
    NameCueJournal::Line line;
    line.type = u"run"_s;
    line.at = Date(1'790'000'000);
    line.meeting = QUuid::createUuid();
    NameCueJournal::Run run;
    run.candidateSources = {u"people"_s};
    run.model = u"m"_s;
    run.seconds = 3.4;
    run.parsed = true;
    run.proposals = {{u"Собеседник 1"_s, QUuid::createUuid(), u"Собеседник 1"_s, 12.5, {{1, 2.5}}, u"Анна"_s, 0.8,
                      u"«Анна, вам слово»"_s, true, false}};
    line.run = run;
    NameCueJournal::append(line, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("{\"v\":1}\nне json\n");
    file.close();
    NameCueJournal::append(line, path);
    EXPECT_EQ(NameCueJournal::read(path), (QList<NameCueJournal::Line>{line, line}));
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    EXPECT_TRUE(NameCueJournal::read(folder.filePath(u"missing.jsonl"_s)).isEmpty());
}

} // namespace

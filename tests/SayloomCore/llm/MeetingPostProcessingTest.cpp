// The post-processing of one meeting (correction, summary, title) on a real store file against the
// scripted loopback peer, whose scripts act between request and reply: the user edits, renames,
// deletes, stops, or the store refuses to save.

#include "ArchiveFixture.h"
#include "ScriptedModel.h"
#include "TestSupport.h"

#include "appstate/MeetingTitles.h"
#include "health/PipelineDiagnostics.h"
#include "llm/MeetingPostProcessing.h"
#include "storage/StoreHealth.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using Kind = ScriptedModel::Kind;

namespace {

constexpr double start = 1'772'746'200;

// "start–end display text" per line still in the store, by start.
QStringList displayLines(const Meeting &meeting)
{
    QList<Utterance> lines = liveModels(meeting.utterances());
    std::sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    QStringList result;
    for (const Utterance &line : lines)
        result.append(QStringLiteral("%1–%2 %3").arg(line.start()).arg(line.end()).arg(line.displayText()));
    return result;
}

class PostProcessingTest : public ::testing::Test {
public:
    ArchiveFixture archive;
    ScriptedModel model;
    LLMCorrectionService service;
    PipelineDiagnostics diagnostics;
    CancellationSource stop;
    QList<std::pair<QString, std::optional<double>>> progress;
    Speaker owner{QUuid::createUuid(), u"Я"_s, std::nullopt, std::nullopt, true, true};
    Speaker anna = archive.speaker(u"Анна"_s);
    Meeting meeting = makeMeeting();
    QList<Utterance> lines = sortedLines();

    Meeting makeMeeting()
    {
        archive.context().insert(owner);
        Meeting built = MeetingBuilder(archive, MeetingTitles::defaultMeetingTitle(Date(start)), start, 600)
                            .line(0, 2, u"обсудим бюджет"_s, owner)
                            .line(3, 5, u"да давайте"_s, anna)
                            .line(6, 8, u"на двадцать шестой год"_s, owner)
                            .log(u"старый журнал"_s)
                            .build();
        archive.context().save();
        return built;
    }

    void SetUp() override
    {
        StoreHealth::shared().reset();
        model.answer(Kind::summary, u"Итоги: бюджет согласован."_s);
        model.answer(Kind::title, u"Название: «Бюджет на 2026»."_s);
    }
    void TearDown() override { StoreHealth::shared().reset(); }

    QList<Utterance> sortedLines() const
    {
        QList<Utterance> sorted = liveModels(meeting.utterances());
        std::sort(sorted.begin(), sorted.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
        return sorted;
    }

    void run(bool correct = true, bool summarize = true, bool title = true, const QString &suffix = {})
    {
        MeetingPostProcessing::Run run;
        run.service = &service;
        run.config = model.config(correct, summarize, title);
        run.context = &archive.context();
        run.diagnostics = &diagnostics;
        run.suffix = suffix;
        run.token = stop.token();
        run.progress = [this](const QString &message, std::optional<double> fraction) { progress.append({message, fraction}); };
        runSync(MeetingPostProcessing::run(meeting, meeting.utterances(), run));
    }

    // The lines of the run log after the header line, without the timings.
    QStringList logLines() const
    {
        QStringList result;
        for (QString line : diagnostics.lines().mid(1)) {
            if (line.startsWith(u"  разбито на батчи"_s) || line.startsWith(u"  батч "_s))
                continue;
            const qsizetype timing = line.indexOf(u", за "_s);
            if (timing >= 0)
                line = line.left(timing);
            result.append(line);
        }
        return result;
    }

    // What the store file holds, read through a container of its own.
    Meeting stored() const
    {
        static std::shared_ptr<ModelContainer> again;
        again = archive.openAgain();
        return *fetchById<Meeting>(again->mainContext(), meeting.id());
    }

    static QString lastUserText(const ScriptedModel &model, Kind kind)
    {
        for (qsizetype i = model.kinds().size() - 1; i >= 0; --i) {
            if (model.kinds()[i] == kind)
                return model.requests()[i].messageContent(1);
        }
        return {};
    }
};

TEST_F(PostProcessingTest, CorrectsSummarisesAndTitlesAFreshMeeting)
{
    run(true, true, true, u" (1 из 2)"_s);
    EXPECT_EQ(diagnostics.lines().first(),
              u"LLM-постобработка: модель «test-model», endpoint http://127.0.0.1/v1, правка текста вкл, саммари вкл"_s);
    EXPECT_EQ(logLines(), (QStringList{u"  правка текста: исправлено 3 из 3 реплик"_s,
                                       u"  саммари: запрос, вход 63 символов…"_s,
                                       u"  саммари: готово (25 символов)"_s,
                                       u"  название: запрос, вход 63 символов…"_s,
                                       u"  название: применено ««Бюджет на 2026»»"_s}));
    const Meeting after = stored();
    EXPECT_EQ(after.title(), u"«Бюджет на 2026»"_s);
    EXPECT_EQ(after.summary(), u"Итоги: бюджет согласован."_s);
    EXPECT_FALSE(after.summaryEditedByUser());
    EXPECT_TRUE(after.hasImproved());
    EXPECT_EQ(displayLines(after), (QStringList{u"0–2 обсудим бюджет."_s, u"3–5 да давайте."_s, u"6–8 на двадцать шестой год."_s}));
    // The summary and the title read the corrected lines and the meeting's context.
    const QString summaryInput = lastUserText(model, Kind::summary);
    EXPECT_TRUE(summaryInput.contains(u"Транскрипт встречи:\nЯ: обсудим бюджет.\nАнна: да давайте.\nЯ: на двадцать шестой год."_s))
        << summaryInput.toStdString();
    EXPECT_TRUE(summaryInput.startsWith(u"Контекст встречи:\nНазвание: Встреча "_s)) << summaryInput.toStdString();
    QStringList messages;
    for (const auto &[message, fraction] : progress) {
        if (!fraction)
            messages.append(message);
    }
    EXPECT_EQ(messages, (QStringList{u"Улучшение текста… (1 из 2)"_s, u"Создание саммари… (1 из 2)"_s,
                                     u"Придумываем название… (1 из 2)"_s}));
    EXPECT_TRUE(std::any_of(progress.cbegin(), progress.cend(), [](const auto &line) {
        return line.first == u"Улучшение текста… (1 из 2)"_s && line.second == 1.0;
    }));

    // The run log follows the old one after one line feed.
    ASSERT_TRUE(MeetingPostProcessing::storeRunLog(meeting.id(), diagnostics.lines(), archive.context()));
    EXPECT_EQ(stored().recognitionLog(), u"старый журнал\n"_s + diagnostics.text());
}

TEST_F(PostProcessingTest, AHandEditDuringTheCorrectionSurvives)
{
    model.script(Kind::correction, [this](ScriptedModel::Exchange exchange) {
        Utterance edited = lines[1];
        edited.setCorrectedText(u"Да, давайте!"_s);
        archive.context().save();
        exchange->respond(200, ChatCompletionServer::completion(ScriptedModel::correctedReply(exchange->request, u"."_s)));
    });
    run(true, false, false);
    EXPECT_EQ(logLines().value(0), u"  правка текста: исправлено 2 из 3 реплик"_s);
    EXPECT_TRUE(diagnostics.text().contains(u"; не тронуто 1 (изменены во время запроса)"_s)) << diagnostics.text().toStdString();
    EXPECT_EQ(displayLines(stored()),
              (QStringList{u"0–2 обсудим бюджет."_s, u"3–5 Да, давайте!"_s, u"6–8 на двадцать шестой год."_s}));
}

TEST_F(PostProcessingTest, ALineDeletedDuringTheCorrectionDiscardsTheCorrections)
{
    model.script(Kind::correction, [this](ScriptedModel::Exchange exchange) {
        archive.context().remove(lines[2]);
        archive.context().save();
        exchange->respond(200, ChatCompletionServer::completion(ScriptedModel::correctedReply(exchange->request, u"."_s)));
    });
    run(true, true, false);
    EXPECT_EQ(logLines().value(0),
              u"  ⚠️ транскрипт изменился во время LLM-обработки — правки текста отброшены (саммари строим по актуальному "
              u"транскрипту)."_s);
    const Meeting after = stored();
    EXPECT_EQ(displayLines(after), (QStringList{u"0–2 обсудим бюджет"_s, u"3–5 да давайте"_s}));
    EXPECT_FALSE(after.hasImproved());
    EXPECT_TRUE(lastUserText(model, Kind::summary).endsWith(u"Я: обсудим бюджет\nАнна: да давайте"_s));
}

TEST_F(PostProcessingTest, SummaryAndTitleGuards)
{
    struct Case {
        const char *name;
        std::function<void(PostProcessingTest &)> arrange;   // scripts and edits before the run
        QStringList log;                                     // after the correction lines
        std::optional<QString> summary;
        QString title;
        int titleRequests;
    };
    const QString fresh = MeetingTitles::defaultMeetingTitle(Date(start));
    const QList<Case> cases{
        {"summary edited before",
         [](PostProcessingTest &t) {
             t.meeting.setSummary(u"моё"_s);
             t.meeting.setSummaryEditedByUser(true);
             t.archive.context().save();
         },
         {u"  саммари: пропущено — отредактировано вручную."_s, u"  название: запрос, вход 60 символов…"_s,
          u"  название: применено ««Бюджет на 2026»»"_s},
         u"моё"_s, u"«Бюджет на 2026»"_s, 1},
        {"summary edited during the request",
         [](PostProcessingTest &t) {
             t.model.answerAfter(Kind::summary, u"Итоги."_s, [&t] {
                 t.meeting.setSummary(u"моё"_s);
                 t.meeting.setSummaryEditedByUser(true);
                 t.archive.context().save();
             });
         },
         {u"  саммари: запрос, вход 60 символов…"_s, u"  саммари: отброшено — пока шёл запрос, его отредактировали вручную."_s,
          u"  название: запрос, вход 60 символов…"_s, u"  название: применено ««Бюджет на 2026»»"_s},
         u"моё"_s, u"«Бюджет на 2026»"_s, 1},
        {"renamed before", [](PostProcessingTest &t) { t.meeting.setTitle(u"Моё название"_s); t.archive.context().save(); },
         {u"  саммари: запрос, вход 60 символов…"_s, u"  саммари: готово (25 символов)"_s,
          u"  название: пропущено — встреча переименована пользователем или удалена."_s},
         u"Итоги: бюджет согласован."_s, u"Моё название"_s, 0},
        {"renamed during the request",
         [](PostProcessingTest &t) {
             t.model.answerAfter(Kind::title, u"Бюджет"_s, [&t] {
                 t.meeting.setTitle(u"Моё название"_s);
                 t.archive.context().save();
             });
         },
         {u"  саммари: запрос, вход 60 символов…"_s, u"  саммари: готово (25 символов)"_s,
          u"  название: запрос, вход 60 символов…"_s,
          u"  название: пропущено — встреча удалена или переименована во время обработки."_s},
         u"Итоги: бюджет согласован."_s, u"Моё название"_s, 1},
        {"empty summary answer", [](PostProcessingTest &t) {
             t.meeting.setSummary(u"прежнее"_s);
             t.archive.context().save();
             t.model.answer(Kind::summary, u"  "_s);
         },
         {u"  саммари: запрос, вход 60 символов…"_s, u"  ❌ саммари: модель вернула пустой ответ — прежнее саммари оставлено."_s},
         u"прежнее"_s, fresh, 0},
        {"failed summary request", [](PostProcessingTest &t) { t.model.fail(Kind::summary, 400); },
         {u"  саммари: запрос, вход 60 символов…"_s, u"  ❌ LLM-постобработка упала: Сервер вернул ошибку 400: модель недоступна"_s},
         std::nullopt, fresh, 0},
        {"failed title request", [](PostProcessingTest &t) { t.model.fail(Kind::title, 400); },
         {u"  саммари: запрос, вход 60 символов…"_s, u"  саммари: готово (25 символов)"_s,
          u"  название: запрос, вход 60 символов…"_s, u"  ❌ название: ошибка — Сервер вернул ошибку 400: модель недоступна"_s},
         u"Итоги: бюджет согласован."_s, fresh, 1},
        {"empty title answer", [](PostProcessingTest &t) { t.model.answer(Kind::title, u"«»"_s); },
         {u"  саммари: запрос, вход 60 символов…"_s, u"  саммари: готово (25 символов)"_s,
          u"  название: запрос, вход 60 символов…"_s, u"  название: модель вернула пусто — пропущено."_s},
         u"Итоги: бюджет согласован."_s, fresh, 1},
    };
    for (const Case &c : cases) {
        // Each case on a store of its own.
        struct Local : PostProcessingTest {
            void TestBody() override {}
        } local;
        local.SetUp();
        c.arrange(local);
        local.run(false, true, true);
        QStringList log = local.logLines();
        log.removeFirst();   // the correction-off line
        EXPECT_EQ(log, c.log) << c.name;
        const Meeting after = local.stored();
        EXPECT_EQ(after.summary(), c.summary) << c.name;
        EXPECT_EQ(after.title(), c.title) << c.name;
        EXPECT_EQ(local.model.count(Kind::title), c.titleRequests) << c.name;
        local.TearDown();
    }
}

TEST_F(PostProcessingTest, MeetingDeletedDuringTheSummary)
{
    model.answerAfter(Kind::summary, u"Итоги."_s, [this] {
        archive.context().remove(meeting);
        archive.context().save();
    });
    run(false, true, true);
    EXPECT_EQ(logLines().last(), u"  ⚠️ встреча удалена во время LLM-обработки — саммари отброшено."_s);
    EXPECT_EQ(model.count(Kind::title), 0);
    EXPECT_FALSE(MeetingPostProcessing::storeRunLog(meeting.id(), diagnostics.lines(), archive.context()));
}

TEST_F(PostProcessingTest, StopDuringTheSummaryKeepsTheCorrections)
{
    model.script(Kind::summary, [this](ScriptedModel::Exchange exchange) {
        stop.cancel();
        exchange->respond(200, ChatCompletionServer::completion(u"поздно"_s));
    });
    run(true, true, true);
    EXPECT_EQ(logLines().last(), u"  ⛔️ LLM прервана пользователем — сохранено то, что успели."_s);
    const Meeting after = stored();
    EXPECT_EQ(after.summary(), std::nullopt);
    EXPECT_EQ(after.title(), meeting.title());
    EXPECT_TRUE(after.hasImproved());
    EXPECT_EQ(displayLines(after).first(), u"0–2 обсудим бюджет."_s);
    EXPECT_EQ(model.count(Kind::title), 0);
}

TEST_F(PostProcessingTest, AFailedSaveIsReportedAndNeverLoggedAsDone)
{
    model.answerAfter(Kind::summary, u"Итоги."_s, [this] {
        archive.runSql(u"CREATE TRIGGER refuse_meeting BEFORE UPDATE ON ZMEETING BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s);
    });
    run(false, true, true);
    const QStringList log = logLines();
    EXPECT_TRUE(log.last().startsWith(u"  ❌ саммари: не сохранено — "_s)) << log.last().toStdString();
    EXPECT_FALSE(diagnostics.text().contains(u"готово"_s));
    ASSERT_TRUE(StoreHealth::shared().failure().has_value());
    EXPECT_EQ(StoreHealth::shared().failure()->what, u"Саммари через LLM"_s);
    EXPECT_EQ(meeting.summary(), std::nullopt);
    EXPECT_FALSE(archive.context().hasChanges());
    EXPECT_EQ(stored().summary(), std::nullopt);
    EXPECT_EQ(model.count(Kind::title), 0);
}

TEST_F(PostProcessingTest, NoLinesAndCorrectionOff)
{
    run(false, true, false);
    EXPECT_EQ(logLines().first(),
              u"  правка текста: пропущена — выключена в настройках (саммари строим по распознанному тексту; «Улучшить "
              u"текст» в карточке правит его по запросу)."_s);
    EXPECT_EQ(model.count(Kind::correction), 0);

    Meeting empty = archive.meeting(u"Пустая"_s, start);
    archive.context().save();
    PipelineDiagnostics other;
    MeetingPostProcessing::Run run;
    run.service = &service;
    run.config = model.config(true, true, true);
    run.context = &archive.context();
    run.diagnostics = &other;
    runSync(MeetingPostProcessing::run(empty, {}, run));
    EXPECT_EQ(other.lines().value(1), u"  пропущено — нет реплик для обработки."_s);
}

TEST(PostProcessingTexts, EndpointAndHeader)
{
    struct Case {
        QString url;
        QString text;
    };
    const QList<Case> cases{
        {u"https://user:secret@api.example.com:8443/v1?key=sk-123#x"_s, u"https://api.example.com/v1"_s},
        {u"http://127.0.0.1:1234/v1"_s, u"http://127.0.0.1/v1"_s},
        {u"cli://local"_s, u"cli://local"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MeetingPostProcessing::endpointText(QUrl(c.url)), c.text) << c.url.toStdString();
    EXPECT_EQ(MeetingPostProcessing::headerLine(u"Авто-улучшение через LLM"_s, Date(1'797'367'841)),
              u"=== Авто-улучшение через LLM (2026-12-15 20:50:41 +0000) ==="_s);
}

} // namespace

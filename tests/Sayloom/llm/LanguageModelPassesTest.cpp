// The application state's language-model passes over a real store file, against the scripted
// loopback model (the real model cannot run here): the automatic pass and its gates, stopping,
// batches, scenarios, the title and summary actions, and the names-from-conversation pass.

#include "../../SayloomCore/llm/ScriptedModel.h"
#include "AppStateStore.h"
#include "TestSupport.h"

#include "appstate/AppState.h"
#include "appstate/MeetingTitles.h"
#include "capture/AudioRecorder.h"
#include "foundation/UuidText.h"
#include "journal/NameCueJournal.h"
#include "llm/NameCuePass.h"
#include "meetingaudio/MeetingDeletion.h"
#include "settings/AppSettings.h"
#include "storage/LifecycleLog.h"

#include <QDir>
#include <QFile>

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

class StateUnderTest : public AppState {
public:
    explicit StateUnderTest(AppStateStore &store) : AppState(std::make_shared<AudioRecorder>(), options(store)) {}

    QList<std::pair<QString, QString>> alerts;
    QList<std::pair<QString, QString>> notices;

private:
    Options options(AppStateStore &store)
    {
        Options options;
        options.headless = true;
        options.container = store.sharedContainer();
        options.systemBus = [] { return QDBusConnection(u"no-system-bus"_s); };
        options.presentAlert = [this](const QString &title, const QString &text) { alerts.append({title, text}); };
        options.presentNotice = [this](const QString &title, const QString &text) { notices.append({title, text}); };
        return options;
    }
};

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

class LanguageModelPassesTest : public ::testing::Test {
public:
    AppSettings::StoreOverride settings;
    AppStateStore store;
    ScriptedModel model;
    StateUnderTest state{store};
    Speaker owner{QUuid::createUuid(), u"Я"_s, std::nullopt, std::nullopt, true, true};
    Speaker anna = store.speaker(u"Анна"_s);
    Speaker unnamed{QUuid::createUuid(), u"Собеседник 1"_s};

    void SetUp() override
    {
        // The lifecycle log is written only into an existing data folder.
        QDir().mkpath(AppSettings::StorageLocation::current().dataDir);
        store.context().insert(owner);
        store.context().insert(unnamed);
        SettingsStore &values = settings.store();
        values.setString(AppSettings::llmBaseURLKey, model.server().url().toString());
        values.setString(AppSettings::llmModelKey, u"test-model"_s);
        values.setBool(AppSettings::llmCorrectTextKey, true);
        values.setString(AppSettings::llmSummaryPromptKey, ScriptedModel::summaryPrompt);
        values.setString(AppSettings::llmTitlePromptKey, ScriptedModel::titlePrompt);
        model.answer(Kind::summary, u"Итоги: бюджет согласован."_s);
        model.answer(Kind::title, u"Название: «Бюджет на 2026»."_s);
    }

    // A freshly transcribed meeting: default title, three lines.
    Meeting freshMeeting(double at = start)
    {
        Meeting meeting = MeetingBuilder(store, MeetingTitles::defaultMeetingTitle(Date(at)), at, 600)
                              .line(0, 2, u"обсудим бюджет"_s, owner)
                              .line(3, 5, u"да давайте"_s, anna)
                              .line(6, 8, u"меня зовут Олег"_s, unnamed)
                              .build();
        store.context().save();
        return meeting;
    }

    static QList<Utterance> sorted(const Meeting &meeting)
    {
        QList<Utterance> lines = liveModels(meeting.utterances());
        std::sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
        return lines;
    }

    Meeting stored(const Meeting &meeting)
    {
        static std::shared_ptr<ModelContainer> again;
        again = store.openAgain();
        return *fetchById<Meeting>(again->mainContext(), meeting.id());
    }

    void expectIdle()
    {
        EXPECT_EQ(state.improvingMeetingID(), std::nullopt);
        EXPECT_EQ(state.improveClaim(), ImproveClaim{});
        EXPECT_EQ(state.progress().line(ProgressChannel::improve), std::nullopt);
        EXPECT_FALSE(state.operations().isBusy(OperationChannel::improve));
    }
};

// A fixture of its own for each case of a table.
struct Scene : LanguageModelPassesTest {
    void TestBody() override {}
};

TEST_F(LanguageModelPassesTest, AutomaticPassOnAFreshMeetingKeepsTheUsersEdit)
{
    const Meeting meeting = freshMeeting();
    const QList<Utterance> lines = sorted(meeting);
    std::optional<ImproveClaim> claimDuring;
    std::optional<ProcessingProgress> lineDuring;
    model.script(Kind::correction, [&](ScriptedModel::Exchange exchange) {
        claimDuring = state.improveClaim();
        lineDuring = state.progress().line(ProgressChannel::improve);
        EXPECT_EQ(state.improvingMeetingID(), meeting.id());
        Utterance edited = lines[1];
        edited.setCorrectedText(u"Да, давайте!"_s);
        store.context().save();
        exchange->respond(200, ChatCompletionServer::completion(ScriptedModel::correctedReply(exchange->request, u"."_s)));
    });
    runSync(state.runAutoImprove(meeting, {}));

    EXPECT_EQ(claimDuring, (ImproveClaim{{meeting.id()}, true}));
    EXPECT_TRUE(lineDuring.has_value());
    const Meeting after = stored(meeting);
    EXPECT_EQ(after.title(), u"«Бюджет на 2026»"_s);
    EXPECT_EQ(after.summary(), u"Итоги: бюджет согласован."_s);
    EXPECT_EQ(displayLines(after), (QStringList{u"0–2 обсудим бюджет."_s, u"3–5 Да, давайте!"_s, u"6–8 меня зовут Олег."_s}));
    const QString log = after.recognitionLog().value_or(QString());
    EXPECT_TRUE(log.startsWith(u"=== Авто-улучшение через LLM ("_s)) << log.toStdString();
    EXPECT_TRUE(log.contains(u"\nLLM-постобработка: модель «test-model», endpoint http://127.0.0.1/v1, правка текста вкл, "
                             u"саммари вкл\n"_s));
    EXPECT_TRUE(log.contains(u"  правка текста: исправлено 2 из 3 реплик, за "_s));
    EXPECT_TRUE(log.contains(u"  название: применено ««Бюджет на 2026»», за "_s));
    expectIdle();
}

TEST_F(LanguageModelPassesTest, GatesOfTheAutomaticPass)
{
    struct Case {
        const char *name;
        std::function<Meeting(LanguageModelPassesTest &)> arrange;
        QString lifecycle;   // the line written, empty for none
        bool queued;
    };
    const QList<Case> cases{
        {"automatic running off",
         [](LanguageModelPassesTest &t) {
             t.settings.store().setBool(AppSettings::llmAutoRunKey, false);
             return t.freshMeeting();
         },
         {}, false},
        {"no configuration",
         [](LanguageModelPassesTest &t) {
             t.settings.store().setBool(AppSettings::llmEnabledKey, false);
             return t.freshMeeting();
         },
         {}, false},
        {"another improvement runs",
         [](LanguageModelPassesTest &t) {
             t.state.registerOperation(OperationChannel::improve, OperationScope::meeting(QUuid::createUuid()));
             return t.freshMeeting();
         },
         {}, false},
        {"no lines",
         [](LanguageModelPassesTest &t) {
             Meeting meeting = t.store.meeting(u"Пустая"_s);
             t.store.context().save();
             return meeting;
         },
         {}, false},
        {"deleted",
         [](LanguageModelPassesTest &t) {
             Meeting meeting = t.freshMeeting();
             t.store.context().remove(meeting);
             t.store.context().save();
             return meeting;
         },
         {}, false},
        {"imported owner not chosen",
         [](LanguageModelPassesTest &t) {
             Meeting meeting = t.freshMeeting();
             meeting.setImportedMixedTrack(true);
             t.store.context().save();
             return meeting;
         },
         u"АВТО-LLM отложено — импортированная встреча %1 ждёт ответа «кто здесь я»"_s, false},
        {"manual summary rebuild",
         [](LanguageModelPassesTest &t) {
             Meeting meeting = t.freshMeeting();
             t.state.registerOperation(OperationChannel::summary, OperationScope::meeting(meeting.id()));
             return meeting;
         },
         u"АВТО-LLM отложено — встреча %1 ждёт окончания ручной пересборки саммари"_s, true},
    };
    for (const Case &c : cases) {
        Scene t;
        t.SetUp();
        const Meeting meeting = c.arrange(t);
        runSync(t.state.runAutoImprove(meeting, {}));
        runSync(t.state.runAutoImprove(meeting, {}));
        EXPECT_TRUE(t.model.kinds().isEmpty()) << c.name;
        EXPECT_EQ(t.state.pendingImprove().ids, c.queued ? QList<QUuid>{meeting.id()} : QList<QUuid>{}) << c.name;
        if (!c.lifecycle.isEmpty())
            EXPECT_EQ(lifecycleCount(c.lifecycle.arg(uuidText(meeting.id()))), 2) << c.name;
        else
            EXPECT_EQ(lifecycleCount(uuidText(meeting.id())), 0) << c.name;
    }
}

TEST_F(LanguageModelPassesTest, StoppingDuringTheSummaryKeepsTheCorrections)
{
    const Meeting meeting = freshMeeting();
    std::optional<ProcessingProgress> lineAfterStop;
    model.script(Kind::summary, [&](ScriptedModel::Exchange exchange) {
        state.stopImproving();
        lineAfterStop = state.progress().line(ProgressChannel::improve);
        exchange->respond(200, ChatCompletionServer::completion(u"поздно"_s));
    });
    runSync(state.runAutoImprove(meeting, {}));
    EXPECT_EQ(lineAfterStop, (ProcessingProgress{u"Останавливаю…"_s, std::nullopt}));
    const Meeting after = stored(meeting);
    EXPECT_EQ(after.summary(), std::nullopt);
    EXPECT_TRUE(after.hasImproved());
    EXPECT_TRUE(after.recognitionLog()->endsWith(u"  ⛔️ LLM прервана пользователем — сохранено то, что успели."_s));
    EXPECT_EQ(model.count(Kind::title), 0);
    expectIdle();
    state.stopImproving();   // nothing runs: nothing happens
    EXPECT_EQ(state.progress().line(ProgressChannel::improve), std::nullopt);
}

TEST_F(LanguageModelPassesTest, BatchSkipsReportsAndProgress)
{
    Meeting first = freshMeeting(start);
    Meeting busy = freshMeeting(start + 100);
    busy.setProcessingState(u"processing"_s);
    Meeting third = freshMeeting(start + 200);
    store.context().save();
    QStringList lines;
    model.script(Kind::summary, [&](ScriptedModel::Exchange exchange) {
        lines.append(state.progress().line(ProgressChannel::improve)->message);
        exchange->respond(200, ChatCompletionServer::completion(u"Итоги."_s));
    });
    state.runBulkPass({first, busy, third}, BulkLLMPass::summary);
    EXPECT_EQ(state.improveClaim(), (ImproveClaim{{first.id(), busy.id(), third.id()}, true}));
    ASSERT_TRUE(waitUntil([&] { return !state.improvingMeetingID(); }));
    // The busy meeting still has lines and is done for the sequence's checks once its turn comes.
    EXPECT_EQ(lines, (QStringList{u"Создание саммари… (1 из 3)"_s, u"Создание саммари… (2 из 3)"_s,
                                  u"Создание саммари… (3 из 3)"_s}));
    EXPECT_EQ(model.count(Kind::correction), 0);
    EXPECT_EQ(model.count(Kind::title), 0);
    EXPECT_TRUE(state.notices.isEmpty());
    EXPECT_TRUE(stored(third).recognitionLog()->startsWith(u"=== Пакетная обработка через LLM: Собрать саммари ("_s));
    expectIdle();

    // Nothing ready: refused before anything is registered.
    busy.setProcessingState(u"processing"_s);
    first.setProcessingState(u"recorded"_s);
    store.context().save();
    state.runBulkPass({first, busy}, BulkLLMPass::title);
    EXPECT_EQ(state.alerts.last().first, u"Нечего обрабатывать"_s);
    expectIdle();
}

TEST_F(LanguageModelPassesTest, BatchReportsSkipsAndADeletion)
{
    Meeting first = freshMeeting(start);
    Meeting empty = store.meeting(u"Пустая"_s);
    Meeting third = freshMeeting(start + 200);
    store.context().save();
    state.runBulkPass({first, empty, third}, BulkLLMPass::title);
    ASSERT_TRUE(waitUntil([&] { return !state.improvingMeetingID(); }));
    ASSERT_EQ(state.notices.size(), 1);
    EXPECT_EQ(state.notices[0], (std::pair{u"Пакетная обработка завершена"_s,
                                           u"Пройдено 2 из 3. Пропущено 1: у этих встреч не было готового транскрипта, они "
                                           u"были заняты другой обработкой или их удалили по ходу."_s}));
    EXPECT_EQ(stored(first).title(), u"«Бюджет на 2026»"_s);

    // The meeting being processed is deleted: the run stops and says so.
    Meeting fourth = freshMeeting(start + 300);
    Meeting fifth = freshMeeting(start + 400);
    model.script(Kind::title, [&](ScriptedModel::Exchange exchange) {
        MeetingDeletion::deleteMeetings(state, {fourth});
        exchange->respond(200, ChatCompletionServer::completion(u"Другое"_s));
    });
    state.runBulkPass({fourth, fifth}, BulkLLMPass::title);
    ASSERT_TRUE(waitUntil([&] { return !state.improvingMeetingID(); }));
    ASSERT_EQ(state.notices.size(), 2);
    EXPECT_EQ(state.notices[1].second, u"Обработка остановлена: встречу, которая обрабатывалась, удалили. Пройдено 1 из 2 — "
                                       u"остальные остались без обработки."_s);
    EXPECT_EQ(stored(fifth).title(), MeetingTitles::defaultMeetingTitle(Date(start + 400)));
}

TEST_F(LanguageModelPassesTest, ScenarioRuns)
{
    const Meeting meeting = freshMeeting();
    LLMScenario scenario;
    scenario.name = u"Риски"_s;
    scenario.prompt = u"Сценарий: риски"_s;
    model.answer(Kind::scenario, u"## Риски\n- сроки"_s);
    state.runMeetingScenario(scenario, meeting);
    EXPECT_EQ(state.runningScenarioMeetingID(), meeting.id());
    EXPECT_EQ(state.progress().line(ProgressChannel::scenario), (ProcessingProgress{u"Сценарий «Риски»…"_s, std::nullopt}));
    state.runMeetingScenario(scenario, meeting);   // busy: ignored
    ASSERT_TRUE(waitUntil([&] { return !state.isScenarioRunning(); }));
    EXPECT_EQ(model.count(Kind::scenario), 1);
    ASSERT_TRUE(meeting.scenarioResult(scenario.id).has_value());
    EXPECT_EQ(meeting.scenarioResult(scenario.id)->markdown(), u"## Риски\n- сроки"_s);

    // Edited while the run is under way: the edit stays and the notice says so.
    model.answerAfter(Kind::scenario, u"## Новое"_s, [&] {
        ScenarioResult result = *meeting.scenarioResult(scenario.id);
        result.setMarkdown(u"моё"_s);
        result.setEditedByUser(true);
        store.context().save();
    });
    state.runMeetingScenario(scenario, meeting);
    ASSERT_TRUE(waitUntil([&] { return !state.isScenarioRunning(); }));
    EXPECT_EQ(meeting.scenarioResult(scenario.id)->markdown(), u"моё"_s);
    EXPECT_EQ(state.notices.last().first, u"Результат сценария не заменён"_s);

    // An empty answer is a failed run; a deleted meeting gets nothing.
    model.answer(Kind::scenario, u" "_s);
    state.runMeetingScenario(scenario, meeting);
    ASSERT_TRUE(waitUntil([&] { return !state.isScenarioRunning(); }));
    EXPECT_EQ(state.alerts.last(), (std::pair{u"Сценарий не выполнен"_s, u"Модель вернула пустой ответ. Попробуйте ещё раз."_s}));
    EXPECT_EQ(meeting.scenarioResult(scenario.id)->markdown(), u"моё"_s);

    model.answerAfter(Kind::scenario, u"## Поздно"_s, [&] {
        store.context().remove(meeting);
        store.context().save();
    });
    const qsizetype alerts = state.alerts.size();
    state.runMeetingScenario(scenario, meeting);
    ASSERT_TRUE(waitUntil([&] { return !state.isScenarioRunning(); }));
    EXPECT_EQ(state.alerts.size(), alerts);
    FetchDescriptor<ScenarioResult> all;
    EXPECT_EQ(store.context().fetchCount(all), 0);
    EXPECT_EQ(state.progress().line(ProgressChannel::scenario), std::nullopt);
}

TEST_F(LanguageModelPassesTest, TitleAndSummaryActions)
{
    const Meeting meeting = freshMeeting();
    // The user renames the meeting while the title is being suggested: the user's title stays.
    model.answerAfter(Kind::title, u"Бюджет"_s, [&] {
        Meeting renamed = meeting;
        renamed.setTitle(u"Моё название"_s);
        store.context().save();
    });
    state.suggestTitle(meeting);
    EXPECT_EQ(state.titlingMeetingID(), meeting.id());
    ASSERT_TRUE(waitUntil([&] { return !state.titlingMeetingID(); }));
    EXPECT_EQ(stored(meeting).title(), u"Моё название"_s);

    // The summary action: waits for a pending automatic pass; an empty answer keeps the old text.
    state.pendingImprove().append(meeting.id());
    state.regenerateSummary(meeting);
    EXPECT_EQ(state.alerts.last(), (std::pair{u"Саммари соберётся в общем прогоне"_s,
                                              u"Встреча стоит в очереди на обработку через LLM, и саммари соберётся в ней. "
                                              u"Отдельный запрос сейчас всё равно был бы затёрт."_s}));
    Meeting edited = meeting;
    edited.setSummary(u"моё"_s);
    edited.setSummaryEditedByUser(true);
    store.context().save();
    state.regenerateSummary(meeting);
    EXPECT_EQ(state.alerts.last().first, u"Встреча в обработке"_s);
    state.pendingImprove().ids.clear();
    EXPECT_FALSE(state.summarizingMeetingID());

    model.answer(Kind::summary, u""_s);
    state.regenerateSummary(meeting);
    ASSERT_TRUE(waitUntil([&] { return !state.summarizingMeetingID(); }));
    EXPECT_EQ(state.alerts.last(), (std::pair{u"Саммари не собралось"_s, u"Модель вернула пустой ответ. Попробуйте ещё раз."_s}));
    EXPECT_EQ(stored(meeting).summary(), u"моё"_s);

    // A summary marked edited before the request and left alone is replaced.
    model.answer(Kind::summary, u"Новое саммари"_s);
    state.regenerateSummary(meeting);
    ASSERT_TRUE(waitUntil([&] { return !state.summarizingMeetingID(); }));
    EXPECT_EQ(stored(meeting).summary(), u"Новое саммари"_s);
    EXPECT_FALSE(stored(meeting).summaryEditedByUser());
    EXPECT_EQ(state.progress().line(ProgressChannel::summary), std::nullopt);
}

TEST_F(LanguageModelPassesTest, NameCueShadowPass)
{
    settings.store().setBool(NameCuePass::settingKey, true);
    const Meeting meeting = freshMeeting();
    model.answer(Kind::names, u"{\"assignments\":[{\"label\":\"Собеседник 1\",\"name\":\"Олег\",\"confidence\":0.8}]}"_s);
    const qsizetype before = NameCueJournal::read(NameCueJournal::defaultURL()).size();
    runSync(state.runNameCueShadow(meeting, false, {}));
    QList<NameCueJournal::Line> lines = NameCueJournal::read(NameCueJournal::defaultURL());
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.last().meeting, meeting.id());
    EXPECT_EQ(lines.last().run->proposals.value(0).suggested, u"Олег"_s);
    EXPECT_EQ(lines.last().run->candidates, 1);   // Анна, a known person
    EXPECT_EQ(state.nameCueShadowMeetingID(), std::nullopt);

    // A busy channel: the meeting is skipped with its line.
    state.registerOperation(OperationChannel::nameCueShadow, OperationScope::meeting(QUuid::createUuid()));
    runSync(state.runNameCueShadow(meeting, true, {}));
    EXPECT_EQ(lifecycleCount(u"ТЕНЕВОЙ РАЗБОР ИМЁН: пропущена встреча "_s + uuidText(meeting.id()) + u" — канал занят"_s), 1);
    state.releaseOperation(OperationChannel::nameCueShadow);

    // The meeting deleted while the model thinks: no line, the channel is free again.
    model.answerAfter(Kind::names, u"{\"assignments\":[]}"_s, [&] { MeetingDeletion::deleteMeetings(state, {meeting}); });
    runSync(state.runNameCueShadow(meeting, false, {}));
    // The deletion also purges the meeting's earlier line, on the journal's serial purge queue: a
    // purge queued after it ends after it.
    NameCueJournal::purge({QUuid::createUuid()}, NameCueJournal::defaultURL()).waitForFinished();
    EXPECT_EQ(NameCueJournal::read(NameCueJournal::defaultURL()).size(), before);
    EXPECT_EQ(state.nameCueShadowMeetingID(), std::nullopt);

    // The setting off: nothing at all.
    settings.store().setBool(NameCuePass::settingKey, false);
    const Meeting other = freshMeeting(start + 50);
    runSync(state.runNameCueShadow(other, false, {}));
    EXPECT_EQ(model.count(Kind::names), 2);
}

} // namespace

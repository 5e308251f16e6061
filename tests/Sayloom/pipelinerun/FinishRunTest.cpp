#include "AppStateStore.h"
#include "TestSupport.h"

#include "appstate/AppState.h"
#include "appstate/StoreLookups.h"
#include "capture/AudioRecorder.h"
#include "capture/RecordingLifecycleLog.h"
#include "foundation/UuidText.h"
#include "journal/TalkHintJournal.h"
#include "pipeline/TranscriptionRunFinish.h"
#include "settings/AppSettings.h"
#include "storage/StoreHealth.h"

#include <gtest/gtest.h>

#include <QMutex>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

class HeadlessState : public AppState {
public:
    explicit HeadlessState(AppStateStore &store) : AppState(std::make_shared<AudioRecorder>(), options(store)) {}

private:
    static Options options(AppStateStore &store)
    {
        Options options;
        options.headless = true;
        options.container = store.sharedContainer();
        options.systemBus = [] { return QDBusConnection(u"no-system-bus"_s); };
        options.presentAlert = [](const QString &, const QString &) {};
        return options;
    }
};

class Finish : public ::testing::Test {
protected:
    AppSettings::StoreOverride settings;
    AppStateStore store;
    std::unique_ptr<HeadlessState> state;
    QStringList lifecycle;

    void SetUp() override
    {
        AppSettings::StorageLocation::setCustomDataDirectory(store.folder());
        RecordingLifecycleLog::setWriter([this](const QString &line) { lifecycle.append(line); });
        StoreHealth::shared().reset();
        state = std::make_unique<HeadlessState>(store);
    }
    void TearDown() override
    {
        state.reset();
        RecordingLifecycleLog::setWriter({});
        StoreHealth::shared().reset();
        AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
    }

    Meeting processing(MeetingBuilder &builder)
    {
        Meeting meeting = builder.build();
        meeting.setProcessingState(u"processing"_s);
        store.context().save();
        return meeting;
    }

    struct Outcome {
        QList<Utterance> lines;   // the run's lines in the order handed to the store
        QStringList log;
    };

    // The finish of a run whose other side said `other` (speaker, start, text) and whose owner said
    // `owner` (start, text).
    Outcome finish(Meeting meeting, const QList<std::tuple<Speaker, double, QString>> &other,
                   const QList<std::pair<double, QString>> &owner, bool isReprocess)
    {
        TranscriptionRunState run;
        run.runStart = Date::now();
        run.roster = CallRoster::decode(meeting.callRosterData());
        run.diagnostics.log(u"=== Обработка встречи ==="_s);
        for (const auto &[speaker, start, text] : other) {
            Utterance line(QUuid::createUuid(), start, start + 1, text);
            line.setSpeaker(speaker);
            run.lines.append(line);
        }
        for (const auto &[start, text] : owner)
            run.micSegments.append({start, start + 1, text});
        TranscriptionRunInput input{std::nullopt, std::nullopt, meeting, &store.context(), ProgressChannel::reprocess,
                                    isReprocess, CancellationToken()};
        TranscriptionRunContext context{*state, state.get(), input, meeting, store.context(), run};
        finishRun(context);
        return {run.lines, run.diagnostics.lines()};
    }

    std::shared_ptr<ModelContainer> reopened;
    std::optional<Meeting> stored(const QUuid &id)
    {
        reopened = store.openAgain();
        return fetchById<Meeting>(reopened->mainContext(), id);
    }
    QStringList storedTexts(const QUuid &id)
    {
        reopened = store.openAgain();
        QStringList texts;
        for (const Utterance &line : StoreLookups::meetingUtterances(id, reopened->mainContext()))
            texts.append(line.text());
        texts.sort();
        return texts;
    }
    qsizetype journalLines() { return TalkHintJournal::read(TalkHintJournal::defaultURL()).size(); }
    Speaker voice(const QString &name)
    {
        Speaker speaker(QUuid::createUuid(), name);
        store.context().insert(speaker);
        return speaker;
    }
};

CallRoster roster()
{
    return rosterOf(u"ktalk"_s, {{u"A"_s, 0, 30}});
}

} // namespace

TEST_F(Finish, AFirstRunWithoutLinesEndsDoneWithAnEmptyTranscript)
{
    MeetingBuilder builder(store, u"Пустая"_s);
    const Meeting meeting = processing(builder);
    const Outcome outcome = finish(meeting, {}, {}, false);
    EXPECT_TRUE(outcome.log.contains(u"Итог распознавания: 0 реплик; по участникам: —"_s));
    EXPECT_TRUE(outcome.log.last().startsWith(u"=== Распознавание готово за "_s)) << outcome.log.last().toStdString();
    const std::optional<Meeting> after = stored(meeting.id());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->processingState(), u"done"_s);
    EXPECT_FALSE(after->recordingInterrupted());
    EXPECT_TRUE(storedTexts(meeting.id()).isEmpty());
    EXPECT_EQ(after->recognitionLog()->split(u'\n'), outcome.log);
    EXPECT_TRUE(lifecycle.last().endsWith(u"processing → done (расшифровка готова)"_s)) << lifecycle.join(u'\n').toStdString();
}

TEST_F(Finish, AReRecognitionWithoutLinesKeepsTheOldTranscript)
{
    const Speaker old = voice(u"Собеседник"_s);
    MeetingBuilder builder(store, u"Прежняя"_s);
    builder.line(1, 2, u"старая реплика"_s, old).summary(u"Итоги"_s, false).gate({{0, 5}}).roster(roster());
    const Meeting meeting = processing(builder);
    const std::optional<QByteArray> gate = meeting.micGateData();
    const Outcome outcome = finish(meeting, {}, {}, true);
    EXPECT_TRUE(outcome.log.contains(u"  ⚠️ повторное распознавание не дало реплик — прежний транскрипт сохранён."_s));
    const std::optional<Meeting> after = stored(meeting.id());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->processingState(), u"done"_s);
    EXPECT_EQ(storedTexts(meeting.id()), QStringList{u"старая реплика"_s});
    EXPECT_EQ(after->summary(), u"Итоги"_s);
    EXPECT_EQ(after->micGateData(), gate);
    EXPECT_EQ(journalLines(), 0);
}

TEST_F(Finish, AReRecognitionWithLinesReplacesThemAndClearsOnlyAGeneratedSummary)
{
    for (const bool edited : {false, true}) {
        const Speaker old = voice(u"Собеседник"_s);
        MeetingBuilder builder(store, u"Прежняя"_s);
        builder.line(1, 2, u"старая реплика"_s, old).summary(u"Итоги"_s, edited).gate({{0, 5}}).roster(roster());
        const Meeting meeting = processing(builder);
        const Speaker fresh = voice(u"Собеседник 1"_s);
        finish(meeting, {{fresh, 3, u"новая реплика"_s}}, {}, true);
        const std::optional<Meeting> after = stored(meeting.id());
        ASSERT_TRUE(after);
        EXPECT_EQ(storedTexts(meeting.id()), QStringList{u"новая реплика"_s}) << edited;
        EXPECT_EQ(after->summary().has_value(), edited) << edited;
        // The run did not gate the microphone: the old gate goes with the old lines.
        EXPECT_FALSE(after->micGateData()) << edited;
        const std::optional<Meeting> again = stored(meeting.id());
        ASSERT_EQ(again->participantSpeakers().size(), 1);
        EXPECT_EQ(again->participantSpeakers().first().id(), fresh.id());
    }
    EXPECT_EQ(journalLines(), 2);
}

TEST_F(Finish, AFirstRunOverLeftoverLinesKeepsOnlyItsOwn)
{
    // A run that crashed after its save, or a second queued job, left lines behind.
    const Speaker earlier = voice(u"Собеседник"_s);
    MeetingBuilder builder(store, u"Повтор"_s);
    builder.line(1, 2, u"реплика прошлого прогона"_s, earlier).line(3, 4, u"ещё одна"_s, earlier);
    const Meeting meeting = processing(builder);
    const Speaker fresh = voice(u"Собеседник"_s);
    finish(meeting, {{fresh, 1, u"реплика прошлого прогона"_s}}, {{5, u"ответ владельца"_s}}, false);
    EXPECT_EQ(storedTexts(meeting.id()), (QStringList{u"ответ владельца"_s, u"реплика прошлого прогона"_s}));
}

TEST_F(Finish, TheOwnersLinesComeAfterTheOtherSideAndTheSummaryCountsEachSpeaker)
{
    MeetingBuilder builder(store, u"Разговор"_s);
    const Meeting meeting = processing(builder);
    const Speaker other = voice(u"Собеседник"_s);
    const Outcome outcome = finish(meeting, {{other, 4, u"их реплика"_s}},
                                   {{1, u"первая моя"_s}, {2, u"вторая моя"_s}}, false);
    ASSERT_EQ(outcome.lines.size(), 3);
    EXPECT_EQ(outcome.lines[0].text(), u"их реплика"_s);
    EXPECT_EQ(outcome.lines[1].text(), u"первая моя"_s);
    EXPECT_EQ(outcome.lines[2].text(), u"вторая моя"_s);
    EXPECT_TRUE(outcome.log.contains(u"Итог распознавания: 3 реплик; по участникам: Я=2, Собеседник=1"_s))
        << outcome.log.join(u'\n').toStdString();
    const std::optional<Meeting> after = stored(meeting.id());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->participantSpeakers().size(), 2);
}

TEST_F(Finish, AFailedFinalSaveIsReportedOnceAndLeavesTheStoreAsItWas)
{
    MeetingBuilder builder(store, u"Без записи"_s);
    const Meeting meeting = processing(builder);
    ASSERT_TRUE(store.runSql(
        u"CREATE TRIGGER refuse_meeting_update BEFORE UPDATE ON ZMEETING BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    finish(meeting, {}, {}, false);
    const QString what = u"расшифровка → done, встреча "_s + uuidText(meeting.id()) + u" (0 реплик)"_s;
    EXPECT_EQ(lifecycle.filter(u"❌ КРИТИЧНОЕ СОХРАНЕНИЕ НЕ УДАЛОСЬ ("_s + what + u"): "_s).size(), 1)
        << lifecycle.join(u'\n').toStdString();
    EXPECT_EQ(lifecycle.filter(u"КРИТИЧНОЕ"_s).size(), 1);
    ASSERT_TRUE(StoreHealth::shared().failure());
    EXPECT_EQ(StoreHealth::shared().failure()->count, 1);
    EXPECT_EQ(StoreHealth::shared().failure()->what, what);
    // Nothing reported success: the stored meeting still waits to be processed.
    EXPECT_EQ(stored(meeting.id())->processingState(), u"processing"_s);
}

TEST(FinishSummary, ParticipantsAreOrderedByTheirNumberOfLines)
{
    EXPECT_EQ(participantSummary({}), u"—"_s);
    QList<Utterance> lines;
    Speaker anna(QUuid::createUuid(), u"Анна"_s);
    for (int i = 0; i < 3; ++i) {
        Utterance line(QUuid::createUuid(), i, i + 1, u"да"_s);
        line.setSpeaker(anna);
        lines.append(line);
    }
    lines.append(Utterance(QUuid::createUuid(), 5, 6, u"без голоса"_s));
    EXPECT_EQ(participantSummary(lines), u"Анна=3, ?=1"_s);
}

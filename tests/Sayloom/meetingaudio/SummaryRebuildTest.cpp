// The offer to rebuild both halves' summaries after a split, through the application state on a
// real store with real tracks.

#include "StateFixture.h"
#include "TestSupport.h"
#include "ToneTrack.h"

#include "appstate/AppState.h"
#include "meetingaudio/MeetingSplitting.h"
#include "meetingaudio/SummaryRebuild.h"
#include "records/Records.h"
#include "settings/AppSettings.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

struct Batch {
    QList<QUuid> ids;
    QString label;
    QString reason;
    bool summarize = false;
};

class SummaryRebuildTest : public StateFixture {
public:
    void SetUp() override
    {
        StateFixture::SetUp();
        settings.store().setBool(AppSettings::llmEnabledKey, true);
        settings.store().setString(AppSettings::llmBaseURLKey, u"http://localhost:11434/v1"_s);
        settings.store().setString(AppSettings::llmModelKey, u"qwen"_s);
        settings.store().setBool(AppSettings::llmSummarizeKey, true);
        settings.store().setBool(AppSettings::llmCorrectTextKey, false);
        interaction.ask = [this](const QString &title, const QString &text, const QString &accept, const QString &reject) {
            questions.append(title + u": "_s + text + u" ["_s + accept + u" | "_s + reject + u"]"_s);
            if (whileAsking)
                whileAsking();
            return answer;
        };
    }

    AppState &stateWithBatch()
    {
        AppState &state = makeState();
        // The language-model passes install the real batch; they are not part of this build, so the
        // test stands in for them and records what it was asked to run.
        state.setImproveBatchRunner([this](QList<QUuid> ids, QString label, QString reason,
                                           LLMCorrectionService::Config config) -> QCoro::Task<> {
            batches.append({ids, label, reason, config.summarize});
            co_return;
        });
        return state;
    }

    AppSettings::StoreOverride settings;
    QStringList questions;
    bool answer = true;
    std::function<void()> whileAsking;
    QList<Batch> batches;
    const QList<QUuid> halves{QUuid::createUuid(), QUuid::createUuid()};
};

TEST_F(SummaryRebuildTest, ConsentStartsOneBatchOverBothHalvesRegisteredAsTheImprovement)
{
    AppState &state = stateWithBatch();
    ASSERT_TRUE(SummaryRebuild::offer(state, halves, interaction));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().startsWith(u"Пересобрать саммари для обеих встреч?: Саммари описывало запись целиком"_s));
    EXPECT_FALSE(questions.first().contains(u"(заодно текст будет улучшен ещё раз)"_s));
    EXPECT_TRUE(questions.first().endsWith(u"правит текст расшифровки. [Пересобрать | Не сейчас]"_s));
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches.first().ids, halves);
    EXPECT_EQ(batches.first().label, u"Обработка через LLM"_s);
    EXPECT_EQ(batches.first().reason, u"Пересборка через LLM после разделения встречи"_s);
    EXPECT_TRUE(batches.first().summarize);
    // Only the first meeting is the registry's scope; the claim holds both.
    EXPECT_EQ(state.improvingMeetingID(), halves.first());
    EXPECT_EQ(state.improveClaim(), (ImproveClaim{{halves[0], halves[1]}, true}));
    EXPECT_TRUE(state.isImprovePending(halves[1]));
    EXPECT_EQ(state.progress().line(ProgressChannel::improve), (ProcessingProgress{u"Обработка через LLM…"_s, std::nullopt}));
    EXPECT_FALSE(state.improveCancelledByDeletion());
}

TEST_F(SummaryRebuildTest, TextCorrectionChangesTheTextAndTheLabel)
{
    settings.store().setBool(AppSettings::llmCorrectTextKey, true);
    AppState &state = stateWithBatch();
    ASSERT_TRUE(SummaryRebuild::offer(state, halves, interaction));
    EXPECT_TRUE(questions.first().contains(u"по очереди для каждой половины (заодно текст будет улучшен ещё раз). Это займёт"_s));
    EXPECT_EQ(state.progress().line(ProgressChannel::improve), (ProcessingProgress{u"Улучшение текста…"_s, std::nullopt}));
    EXPECT_EQ(batches.first().label, u"Улучшение текста"_s);
}

TEST_F(SummaryRebuildTest, NoOfferOrNoBatch)
{
    const struct {
        const char *name;
        bool languageModel;
        bool batchInstalled;
        bool improving;
        bool accept;
        int questions;
    } cases[] = {
        {"language model off", false, true, false, true, 0},
        {"no batch installed yet", true, false, false, true, 0},
        {"an improvement runs", true, true, true, true, 0},
        {"not now", true, true, false, false, 1},
    };
    AppState &state = stateWithBatch();
    const AppState::ImproveBatchRunner runner = state.improveBatchRunner();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        questions.clear();
        batches.clear();
        settings.store().setBool(AppSettings::llmEnabledKey, c.languageModel);
        state.setImproveBatchRunner(c.batchInstalled ? runner : AppState::ImproveBatchRunner());
        state.markImproveScope(c.improving ? QList<QUuid>{QUuid::createUuid()} : QList<QUuid>());
        answer = c.accept;
        EXPECT_FALSE(SummaryRebuild::offer(state, halves, interaction));
        EXPECT_EQ(questions.size(), c.questions);
        EXPECT_TRUE(batches.isEmpty());
        EXPECT_FALSE(state.improveClaim().ids.contains(halves.first()));
    }
}

TEST_F(SummaryRebuildTest, AnImprovementStartedWhileAskingIsReportedAndNoBatchStarts)
{
    AppState &state = stateWithBatch();
    const QUuid other = QUuid::createUuid();
    whileAsking = [&state, other] { state.markImproveScope({other}); };
    EXPECT_FALSE(SummaryRebuild::offer(state, halves, interaction));
    EXPECT_EQ(alerts, QStringList{u"Сейчас идёт другое улучшение"_s});
    EXPECT_TRUE(batches.isEmpty());
    EXPECT_EQ(state.improvingMeetingID(), other);
}

TEST(ImproveScope, TheFirstOfSeveralMeetingsIsTheScopeAndNoneRemovesTheEntry)
{
    OperationRegistry registry;
    const QUuid first = QUuid::createUuid();
    AppState::markImproveScope(registry, {first, QUuid::createUuid()});
    EXPECT_EQ(registry.meetingID(OperationChannel::improve), first);
    AppState::markImproveScope(registry, {});
    EXPECT_FALSE(registry.isBusy(OperationChannel::improve));
}

TEST_F(SummaryRebuildTest, ASplitOfASummarisedMeetingOffersHalfASecondLater)
{
    AppState &state = stateWithBatch();
    const auto splittable = [this](const QString &title, const std::optional<QString> &summary) {
        Meeting meeting = store.meeting(title, Meeting::newAudioFolderName());
        meeting.setDuration(6);
        meeting.setSummary(summary);
        writeToneTrack(store.recordingsRoot() + u'/' + *meeting.audioFolder() + u"/system.m4a"_s, 1, 6);
        store.line(meeting, 1);
        store.line(meeting, 4);
        store.context().save();
        return meeting;
    };
    const Meeting plain = splittable(u"Без саммари"_s, std::nullopt);
    const Meeting summarised = splittable(u"С саммари"_s, u"Договорились о сроках."_s);

    runSync(MeetingSplitting::splitMeeting(state, plain, 3, interaction));
    runSync(MeetingSplitting::splitMeeting(state, summarised, 3, interaction));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
    // The offers come in the order of the splits: the first split's would have come first.
    ASSERT_TRUE(waitUntil([this] { return !questions.isEmpty(); }));
    ASSERT_EQ(batches.size(), 1);
    const QList<QUuid> ids = batches.first().ids;
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids.first(), summarised.id());
    const std::optional<Meeting> tail = fetchById<Meeting>(store.context(), ids.last());
    ASSERT_TRUE(tail);
    EXPECT_NE(tail->id(), plain.id());
    EXPECT_EQ(tail->utterances().size(), 1);
}

} // namespace

#include "settings/AppSettings.h"
#include "settings/EphemeralDefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <functional>
#include <thread>

using namespace sayloom;

namespace {

// One getter of a Boolean key and the kind it reads with.
struct FlagRow {
    const QString &key;
    std::function<bool()> getter;
    enum Kind { on, off, plain } kind;
};

std::vector<FlagRow> flagRows()
{
    using namespace AppSettings;
    return {
        {autoDownloadModelKey, autoDownloadModel, FlagRow::on},
        {modelMirrorEnabledKey, modelMirrorEnabled, FlagRow::on},
        {removeMicEchoKey, removeMicEcho, FlagRow::on},
        {autoStartKey, autoStart, FlagRow::on},
        {confirmAutoStartKey, confirmAutoStart, FlagRow::off},
        {callSegmentationKey, callSegmentation, FlagRow::on},
        {splitMeetingEnabledKey, splitMeetingEnabled, FlagRow::on},
        {deleteJunkMeetingsKey, deleteJunkMeetings, FlagRow::on},
        {finalizeOnSleepKey, finalizeOnSleep, FlagRow::on},
        {longReminderKey, longReminder, FlagRow::on},
        {capLongRecordingsKey, capLongRecordings, FlagRow::on},
        {fragmentedSystemTrackKey, fragmentedSystemTrack, FlagRow::on},
        {keepDisplayAwakeKey, keepDisplayAwake, FlagRow::on},
        {rearmSystemCaptureKey, rearmSystemCapture, FlagRow::on},
        {rearmSystemCaptureOnSilenceKey, rearmSystemCaptureOnSilence, FlagRow::on},
        {captureCallAppOnlyKey, captureCallAppOnly, FlagRow::on},
        {singleInstanceGuardKey, singleInstanceGuard, FlagRow::on},
        {recordingPanelKey, recordingPanelEnabled, FlagRow::off},
        {recordingPanelShareableKey, recordingPanelShareable, FlagRow::plain},
        {splitMixedTurnsKey, splitMixedTurns, FlagRow::on},
        {relabelWholeTurnsKey, relabelWholeTurns, FlagRow::on},
        {removeFarEchoKey, removeFarEcho, FlagRow::on},
        {dedupeOverlapTurnsKey, dedupeOverlapTurns, FlagRow::on},
        {diarizationResetBetweenMeetingsKey, diarizationResetBetweenMeetings, FlagRow::off},
        {resplitMergedClustersKey, resplitMergedClusters, FlagRow::on},
        {wideClusterResplitKey, wideClusterResplit, FlagRow::on},
        {absorbMicroClustersKey, absorbMicroClusters, FlagRow::on},
        {tighterClusterMergeKey, tighterClusterMerge, FlagRow::on},
        {looseMatchStrictEnrollKey, looseMatchStrictEnroll, FlagRow::on},
        {recognitionJudgeKey, recognitionJudge, FlagRow::on},
        {retroAttachKey, recognitionRetroAttach, FlagRow::off},
        {autoRemoveEmptySpeakersKey, autoRemoveEmptySpeakers, FlagRow::on},
        {showParticipationKey, showParticipation, FlagRow::on},
        {participantsQuestionsBlockKey, participantsQuestionsBlock, FlagRow::on},
        {llmEnabledKey, llmEnabled, FlagRow::on},
        {llmAutoRunKey, llmAutoRun, FlagRow::on},
        {llmAssistantToolsKey, llmAssistantTools, FlagRow::on},
        {llmAssistantReflectionKey, llmAssistantReflection, FlagRow::on},
        {llmFollowUpsKey, llmFollowUps, FlagRow::on},
        {autoDeleteAudioKey, autoDeleteAudio, FlagRow::plain},
        {attachmentDocumentTextKey, attachmentDocumentText, FlagRow::on},
        {mcpServerKey, mcpServerEnabled, FlagRow::plain},
        {mcpServerProjectFilingKey, mcpServerProjectFiling, FlagRow::plain},
        {mcpServerArchiveEditsKey, mcpServerArchiveEdits, FlagRow::plain},
        {mcpServerLiveTranscriptKey, mcpServerLiveTranscript, FlagRow::plain},
        {mcpRequireClientApprovalKey, mcpRequireClientApproval, FlagRow::on},
        {companionKey, companionEnabled, FlagRow::plain},
        {companionRelayKey, companionRelay, FlagRow::on},
        {calwickWidgetKey, calwickWidgetEnabled, FlagRow::plain},
        {calendarUseEventTitleKey, calendarUseEventTitle, FlagRow::on},
        {calendarAgendaToLLMKey, calendarAgendaToLLM, FlagRow::on},
        {calendarSuggestNamesKey, calendarSuggestNames, FlagRow::on},
    };
}

} // namespace

TEST(AppSettingsStore, IsAnInMemoryStoreInATestRun)
{
    EXPECT_TRUE(AppSettings::isIsolatedRun());
    EXPECT_NE(dynamic_cast<EphemeralDefaults *>(&AppSettings::store()), nullptr);
}

TEST(AppSettingsStore, AnOverrideIsInForceForItsLifeOnly)
{
    SettingsStore *before = &AppSettings::store();
    {
        AppSettings::StoreOverride fresh;
        EXPECT_EQ(&AppSettings::store(), &fresh.store());
        AppSettings::store().setBool(AppSettings::autoStartKey, false);
        EXPECT_FALSE(AppSettings::autoStart());
    }
    EXPECT_EQ(&AppSettings::store(), before);
    EXPECT_FALSE(AppSettings::store().contains(AppSettings::autoStartKey));
}

TEST(AppSettingsFlags, EachKindReadsAbsentRightTypeAndWrongType)
{
    for (const FlagRow &row : flagRows()) {
        SCOPED_TRACE(row.key.toStdString());
        AppSettings::StoreOverride fresh;
        SettingsStore &store = fresh.store();
        const bool absent = row.kind == FlagRow::on;
        EXPECT_EQ(row.getter(), absent) << "absent";

        store.setBool(row.key, !absent);
        EXPECT_EQ(row.getter(), !absent) << "a Boolean";
        store.setBool(row.key, absent);
        EXPECT_EQ(row.getter(), absent) << "a Boolean";

        // A text: the flag kinds ignore it, the plain flag converts it.
        store.setString(row.key, QStringLiteral("false"));
        EXPECT_EQ(row.getter(), row.kind == FlagRow::plain ? false : absent) << "the text false";
        store.setString(row.key, QStringLiteral("true"));
        EXPECT_EQ(row.getter(), row.kind == FlagRow::plain ? true : absent) << "the text true";

        store.setInteger(row.key, 1);
        EXPECT_TRUE(row.getter()) << "the number 1";
        store.setInteger(row.key, 0);
        EXPECT_FALSE(row.getter()) << "the number 0";
        store.setData(row.key, QByteArray("1"));
        EXPECT_EQ(row.getter(), absent && row.kind != FlagRow::plain) << "bytes";
    }
}

TEST(AppSettingsFlags, SettersWriteBooleans)
{
    AppSettings::StoreOverride fresh;
    AppSettings::setCompanionRelay(false);
    AppSettings::setMcpServerEnabled(true);
    AppSettings::setRecordingPanelShareable(true);
    EXPECT_EQ(fresh.store().object(AppSettings::companionRelayKey), QVariant(false));
    EXPECT_FALSE(AppSettings::companionRelay());
    EXPECT_TRUE(AppSettings::mcpServerEnabled());
    EXPECT_TRUE(AppSettings::recordingPanelShareable());
}

TEST(AppSettingsFlags, TheJudgeIsInForceOnlyWithTheTighterMerge)
{
    AppSettings::StoreOverride fresh;
    EXPECT_TRUE(AppSettings::recognitionJudgeInForce());
    fresh.store().setBool(AppSettings::tighterClusterMergeKey, false);
    EXPECT_FALSE(AppSettings::recognitionJudgeInForce());
    fresh.store().setBool(AppSettings::tighterClusterMergeKey, true);
    fresh.store().setBool(AppSettings::recognitionJudgeKey, false);
    EXPECT_FALSE(AppSettings::recognitionJudgeInForce());
}

struct NumberCase {
    const char *name;
    const QString &key;
    std::function<double()> getter;
    QVariant stored;
    double expected;
};

TEST(AppSettingsNumbers, PositiveNumbersFallBackToTheirDefaults)
{
    using namespace AppSettings;
    const std::vector<NumberCase> cases = {
        {"grace absent", autoStopGraceKey, autoStopGrace, QVariant(), 0.5},
        {"grace 0", autoStopGraceKey, autoStopGrace, QVariant(0.0), 0.5},
        {"grace -1", autoStopGraceKey, autoStopGrace, QVariant(-1.0), 0.5},
        {"grace 2", autoStopGraceKey, autoStopGrace, QVariant(qlonglong(2)), 2.0},
        {"grace text 1.5", autoStopGraceKey, autoStopGrace, QVariant(QStringLiteral("1.5")), 1.5},
        {"grace text word", autoStopGraceKey, autoStopGrace, QVariant(QStringLiteral("soon")), 0.5},
        {"split gap absent", splitGapKey, splitGap, QVariant(), 0.1},
        {"min segment absent", minSegmentKey, minSegment, QVariant(), 3.0},
        {"min meeting absent", minMeetingDurationKey, minMeetingDuration, QVariant(), 30.0},
        {"min meeting 60", minMeetingDurationKey, minMeetingDuration, QVariant(60.0), 60.0},
        {"reminder absent", longReminderHoursKey, longReminderInterval, QVariant(), 7200.0},
        {"reminder half an hour", longReminderHoursKey, longReminderInterval, QVariant(0.5), 1800.0},
        {"reminder 0", longReminderHoursKey, longReminderInterval, QVariant(0.0), 7200.0},
        {"max absent", maxHoursKey, maxRecordingDuration, QVariant(), 21600.0},
        {"max 8 hours", maxHoursKey, maxRecordingDuration, QVariant(qlonglong(8)), 28800.0},
        {"max negative", maxHoursKey, maxRecordingDuration, QVariant(-3.0), 21600.0},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings::StoreOverride fresh;
        if (c.stored.isValid())
            fresh.store().setObject(c.key, c.stored);
        EXPECT_DOUBLE_EQ(c.getter(), c.expected);
    }
}

TEST(AppSettingsNumbers, CompanionPortIsClampedAndTakenOnlyFromNumbers)
{
    const std::vector<std::pair<QVariant, quint16>> cases = {
        {QVariant(), 47655},
        {QVariant(qlonglong(8080)), 8080},
        {QVariant(qlonglong(70000)), 65535},
        {QVariant(qlonglong(-5)), 0},
        {QVariant(QStringLiteral("8080")), 47655},
        {QVariant(8081.0), 8081},
        {QVariant(8081.5), 47655},
    };
    for (const auto &[stored, expected] : cases) {
        SCOPED_TRACE(stored.toString().toStdString());
        AppSettings::StoreOverride fresh;
        if (stored.isValid())
            fresh.store().setObject(AppSettings::companionPortKey, stored);
        EXPECT_EQ(AppSettings::companionPort(), expected);
    }
    AppSettings::StoreOverride fresh;
    AppSettings::setCompanionPort(1234);
    EXPECT_EQ(fresh.store().object(AppSettings::companionPortKey), QVariant(qlonglong(1234)));
}

TEST(AppSettingsNumbers, AutoDeleteDaysBelowOneGiveThirty)
{
    const std::vector<std::pair<QVariant, qint64>> cases = {
        {QVariant(), 30}, {QVariant(qlonglong(0)), 30}, {QVariant(qlonglong(-2)), 30},
        {QVariant(qlonglong(7)), 7}, {QVariant(QStringLiteral("14")), 14}, {QVariant(2.9), 2},
    };
    for (const auto &[stored, expected] : cases) {
        SCOPED_TRACE(stored.toString().toStdString());
        AppSettings::StoreOverride fresh;
        if (stored.isValid())
            fresh.store().setObject(AppSettings::autoDeleteAudioDaysKey, stored);
        EXPECT_EQ(AppSettings::autoDeleteAudioDays(), expected);
    }
}

TEST(AppSettingsTexts, PlainTextsKeepEmptyTextsAndFallBackOnlyWhenAbsent)
{
    AppSettings::StoreOverride fresh;
    EXPECT_EQ(AppSettings::llmBaseURL(), QString());
    EXPECT_EQ(AppSettings::llmCLIPath(), QString());
    fresh.store().setString(AppSettings::llmModelKey, QStringLiteral("gpt"));
    EXPECT_EQ(AppSettings::llmModel(), QStringLiteral("gpt"));
    fresh.store().setStringList(AppSettings::ignoredMicAppsKey, {QStringLiteral("org.example.App")});
    EXPECT_EQ(AppSettings::textList(AppSettings::ignoredMicAppsKey), QStringList{QStringLiteral("org.example.App")});
    fresh.store().setString(AppSettings::ignoredMicAppsKey, QStringLiteral("not a list"));
    EXPECT_TRUE(AppSettings::textList(AppSettings::ignoredMicAppsKey).isEmpty());
}

TEST(SettingEnumerations, RawValuesMatchExactly)
{
    EXPECT_EQ(fromRawValue<DiarizerEngine>(u"nemotron"), DiarizerEngine::nemotron);
    EXPECT_EQ(fromRawValue<DiarizerEngine>(u"Nemotron"), std::nullopt);
    EXPECT_EQ(fromRawValue<TranscriptionEngine>(u"whisper"), TranscriptionEngine::whisper);
    EXPECT_EQ(fromRawValue<TranscriptionEngine>(u" whisper"), std::nullopt);
    EXPECT_EQ(fromRawValue<ParakeetModel>(u"V3"), std::nullopt);
    EXPECT_TRUE(usesNemotron(DiarizerEngine::nemotron));
    EXPECT_TRUE(usesNemotron(DiarizerEngine::hybrid));
    EXPECT_FALSE(usesNemotron(DiarizerEngine::offline));
    EXPECT_FALSE(usesNemotron(DiarizerEngine::pyannote));
    EXPECT_EQ(allCases<DiarizerEngine>().size(), 4);
}

TEST(SettingEnumerations, WhisperModelListEndsWithTheDefault)
{
    const auto models = AppSettings::whisperModels();
    ASSERT_EQ(models.size(), 3);
    EXPECT_EQ(models.first().id, QStringLiteral("openai_whisper-base"));
    EXPECT_EQ(models.last().id, AppSettings::defaultWhisperModel);
    for (const auto &model : models)
        EXPECT_TRUE(AppSettings::isSafeModelIdentifier(model.id)) << model.id.toStdString();
}

TEST(AppSettingsStore, AStoreFirstUsedOnAWorkerThreadLivesOnTheMainThread)
{
    // Each test runs in a process of its own, so this is the store's first use.
    SettingsStore *created = nullptr;
    std::thread worker([&created] {
        created = &AppSettings::store();
        created->setBool(AppSettings::autoStartKey, false);
    });
    worker.join();
    ASSERT_EQ(created, &AppSettings::store());
    EXPECT_EQ(created->thread(), QCoreApplication::instance()->thread());
    EXPECT_FALSE(AppSettings::autoStart());
}

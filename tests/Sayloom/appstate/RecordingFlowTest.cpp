#include "RecordingFlowSupport.h"

#include "appstate/MeetingTitles.h"
#include "calldetection/CallAppResolution.h"
#include "foundation/UuidText.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

const QString zoom = u"zoom"_s;
const QString telegram = u"telegram-desktop"_s;
const QString obs = u"obs"_s;

} // namespace

// ---- Holders -------------------------------------------------------------------------------------

TEST_F(RecordingFlowTest, HolderReportsStartOnlyWhenAutomaticStartIsAllowed)
{
    struct Case {
        const char *name;
        std::map<QString, bool> flags;
        bool starts;
    };
    const Case cases[] = {
        {"defaults", {}, true},
        {"fresh install before the name question", {{u"sayloom.defaults.freshInstall"_s, true}}, false},
        {"fresh install after the name question",
         {{u"sayloom.defaults.freshInstall"_s, true}, {AppSettings::onboardingAskedNameKey, true}}, true},
        {"automatic start off", {{AppSettings::autoStartKey, false}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings().removePersistentDomain();
        for (const auto &[key, value] : c.flags)
            settings().setBool(key, value);
        recorder->startedFolders.clear();
        recorder->scopes.clear();
        registry.clear();
        AppState &state = makeState();
        report({zoom});
        EXPECT_EQ(state.status() == RecordingStatus::recording, c.starts);
        EXPECT_EQ(recorder->startedFolders.size(), c.starts ? 1 : 0);
        // The catalogue notes the holders whatever the settings say.
        ASSERT_EQ(registry.listeners().size(), 1u);
        EXPECT_EQ(state.lastKnownHolders(), std::set<QString>{zoom});
        if (c.starts) {
            EXPECT_TRUE(state.wasAutoStarted());
            EXPECT_EQ(state.sessionOwners(), std::set<QString>{zoom});
            const Meeting recorded = *meeting(*state.recordingMeetingID());
            EXPECT_EQ(recorded.processingState(), u"recording"_s);
            EXPECT_EQ(recorded.sourceApp(), u"Zoom"_s);
            EXPECT_EQ(recorded.sourceAppBundleID(), u"zoom"_s);
            EXPECT_NE(recorded.audioFolder(), uuidText(recorded.id()));
            EXPECT_TRUE(state.callDetector().fast());
            ASSERT_EQ(recorder->scopes.size(), 1u);
            ASSERT_TRUE(recorder->scopes[0].callApps());
        }
    }
}

TEST_F(RecordingFlowTest, ExcludedHoldersCountAsNoneAndAnExclusionChangedInTheIdleWindowKeepsTheRecording)
{
    settings().setDouble(AppSettings::autoStopGraceKey, 5);
    AppState &state = makeState();
    report({zoom});
    ASSERT_EQ(state.status(), RecordingStatus::recording);

    // Holders that are all excluded: the idle window opens.
    registry.setIgnored(obs, true);
    report({obs});
    ASSERT_TRUE(state.micIdleSince());

    // The user excludes the call application while the window is open, then takes it back.
    report({zoom});
    EXPECT_FALSE(state.micIdleSince());
    registry.setIgnored(zoom, true);
    state.recheckMicHolders();
    ASSERT_TRUE(state.micIdleSince());
    registry.setIgnored(zoom, false);
    state.recheckMicHolders();
    EXPECT_FALSE(state.micIdleSince());

    clock.advance(5);
    EXPECT_EQ(state.status(), RecordingStatus::recording);
    EXPECT_TRUE(linesStartingWith(u"СТОП запроса"_s).isEmpty());

    // Gone for the whole grace: the automatic recording stops by itself.
    holdersNow.clear();
    state.recheckMicHolders();
    clock.advance(5);
    EXPECT_EQ(state.status(), RecordingStatus::idle);
    ASSERT_EQ(linesStartingWith(u"СТОП запроса"_s).size(), 1);
    EXPECT_TRUE(linesStartingWith(u"СТОП запроса"_s).first().endsWith(u"wasAuto=true"_s));
}

TEST_F(RecordingFlowTest, TheStopWindowActsOnlyWhenNobodyCameBack)
{
    settings().setDouble(AppSettings::autoStopGraceKey, 2);
    AppState &state = makeState();
    report({zoom});
    report({});
    ASSERT_TRUE(state.micIdleSince());
    // The detector's own snapshot says the microphone is held again before the report arrives.
    holdersNow = {zoom};
    clock.advance(2);
    EXPECT_EQ(state.status(), RecordingStatus::recording);

    // A manual recording never gets a window.
    state.stopRecording();
    state.startRecording(false);
    report({});
    EXPECT_FALSE(state.micIdleSince());
    clock.advance(2);
    EXPECT_EQ(state.status(), RecordingStatus::recording);
}

TEST_F(RecordingFlowTest, AReportWhileStoppingOnlyNotesThatTheMicrophoneCameBack)
{
    settings().setDouble(AppSettings::autoStopGraceKey, 1);
    AppState &state = makeState();
    report({zoom});
    report({});
    recorder->holdStop = true;
    holdersNow.clear();
    clock.advance(1);
    ASSERT_EQ(state.status(), RecordingStatus::stopping);
    report({telegram});
    EXPECT_EQ(recorder->startedFolders.size(), 1);
    recorder->stopGate.open();
    ASSERT_TRUE(waitUntil([&] { return state.status() == RecordingStatus::idle; }));
    EXPECT_EQ(linesStartingWith(u"микрофон вернулся во время остановки записи"_s).size(), 1);

    // A stop from the toggle in the same situation says nothing of it.
    report({zoom});
    state.stopRecording(false);
    report({telegram});
    recorder->stopGate.open();
    ASSERT_TRUE(waitUntil([&] { return state.status() == RecordingStatus::idle; }));
    EXPECT_EQ(linesStartingWith(u"микрофон вернулся во время остановки записи"_s).size(), 1);
}

TEST(CallApps, OneApplicationForAllHoldersOrNone)
{
    const CallAppResolver resolve = [](const QString &key) -> std::optional<CallApp> {
        if (key == u"helper"_s)
            return CallApp{u"Безымянный"_s, std::nullopt};
        return testApp(key);
    };
    struct Case {
        std::set<QString> keys;
        std::optional<QString> name;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{zoom}, u"Zoom"_s},
        {{zoom, u"pid:4242"_s}, u"Zoom"_s},             // two processes of one application
        {{zoom, u"pid:1"_s}, u"Zoom"_s},                // a key that resolves to nothing is passed over
        {{zoom, telegram}, std::nullopt},               // two applications
        {{u"pid:1"_s}, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<CallApp> app = CallApps::resolveSingle(c.keys, resolve);
        EXPECT_EQ(app ? std::optional(app->name) : std::nullopt, c.name);
    }
    EXPECT_EQ(CallApps::holderBundleID(u"pid:4242"_s, resolve), u"zoom"_s);
    EXPECT_EQ(CallApps::holderBundleID(u"helper"_s, resolve), u"helper"_s);
    EXPECT_EQ(CallApps::holderBundleID(u"pid:1"_s, resolve), std::nullopt);
}

// ---- Automatic split -----------------------------------------------------------------------------

TEST_F(RecordingFlowTest, SplitDecisions)
{
    struct Case {
        const char *name;
        bool manual = false;
        bool segmentation = true;
        double age = 10;
        std::optional<double> pause;                  // none: the holders change without a pause
        std::set<QString> next;
        std::optional<InputDevice> inputAfter;         // the default source when the holders return
        std::optional<QString> rollover;               // the detail of the split, none: one meeting
        bool skipLine = false;
        std::set<QString> ownersAfter;
    };
    const InputDevice otherHardware{u"alsa_input.pci-builtin"_s, false};
    const InputDevice otherVirtual{u"sayloom-microphone"_s, true};
    const Case cases[] = {
        {"manual recording", true, true, 10, std::nullopt, {telegram}, {}, std::nullopt, false, {}},
        {"segmentation off", false, false, 10, std::nullopt, {telegram}, {}, std::nullopt, false, {zoom, telegram}},
        {"younger than the minimum segment", false, true, 2, std::nullopt, {telegram}, {}, std::nullopt, false, {zoom, telegram}},
        {"another application takes over", false, true, 10, std::nullopt, {telegram}, {},
         u"пауза микрофона=нет держатели=[\"telegram-desktop\"]"_s, false, {telegram}},
        {"another process of the same call joins", false, true, 10, std::nullopt, {zoom, telegram}, {}, std::nullopt, false,
         {zoom, telegram}},
        {"pause below the split gap", false, true, 10, 0.05, {zoom}, {}, std::nullopt, false, {zoom}},
        {"pause above the split gap, same application", false, true, 10, 0.5, {zoom}, {},
         u"пауза микрофона=0.50 с держатели=[\"zoom\"]"_s, false, {zoom}},
        {"input changed, shared holders", false, true, 10, 0.5, {zoom}, otherHardware, std::nullopt, true, {zoom}},
        {"input changed, another application", false, true, 10, 0.5, {telegram}, otherHardware,
         u"пауза микрофона=0.50 с держатели=[\"telegram-desktop\"] сменился вход, другое приложение"_s, false, {telegram}},
        {"input changed to a virtual one", false, true, 10, 0.5, {telegram}, otherVirtual, std::nullopt, true,
         {zoom, telegram}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings().removePersistentDomain();
        settings().setDouble(AppSettings::autoStopGraceKey, 60);
        settings().setDouble(AppSettings::minMeetingDurationKey, 1);
        settings().setBool(AppSettings::callSegmentationKey, c.segmentation);
        inputNow = InputDevice{u"alsa_input.usb-headset"_s, false};
        clearLines();
        AppState &state = makeState();
        if (c.manual) {
            holdersNow = {zoom};
            state.startRecording(false);
        } else {
            report({zoom});
        }
        ASSERT_EQ(state.status(), RecordingStatus::recording);
        const QUuid first = *state.recordingMeetingID();
        clock.advance(c.age);
        if (c.pause) {
            report({});
            clock.advance(*c.pause);
        }
        if (c.inputAfter)
            inputNow = c.inputAfter;
        report(c.next);

        const QStringList rollovers = linesStartingWith(u"ROLLOVER (авто-разделение)"_s);
        EXPECT_EQ(state.status(), RecordingStatus::recording);
        if (c.rollover) {
            ASSERT_EQ(rollovers.size(), 1);
            EXPECT_EQ(rollovers.first(), u"ROLLOVER (авто-разделение) встреча="_s + uuidText(first) + u' ' + *c.rollover);
            ASSERT_TRUE(state.recordingMeetingID());
            EXPECT_NE(*state.recordingMeetingID(), first);
            EXPECT_EQ(meeting(first)->processingState(), u"processing"_s);
            EXPECT_TRUE(state.wasAutoStarted());
            EXPECT_EQ(recorder->stops, 1);
        } else {
            EXPECT_TRUE(rollovers.isEmpty());
            EXPECT_EQ(state.recordingMeetingID(), first);
        }
        EXPECT_EQ(linesStartingWith(u"разделение пропущено: сменился вход (пауза микрофона=0.50 с) встреча="_s).size(),
                  c.skipLine ? 1 : 0);
        if (!c.manual) {
            EXPECT_EQ(state.sessionOwners(), c.ownersAfter);
        }
        recorder->stops = 0;
        recorder->startedFolders.clear();
        recorder->scopes.clear();
    }
}

TEST_F(RecordingFlowTest, TheShortFirstHalfOfASplitIsDeletedAndTheSecondStartsAnyway)
{
    settings().setDouble(AppSettings::autoStopGraceKey, 60);
    AppState &state = makeState();
    report({zoom});
    const QUuid first = *state.recordingMeetingID();
    const QString firstFolder = recorder->startedFolders.first();
    QDir().mkpath(store.recordingsRoot() + u'/' + firstFolder);
    clock.advance(10);
    report({telegram});
    EXPECT_FALSE(meeting(first));
    EXPECT_FALSE(QFileInfo::exists(store.recordingsRoot() + u'/' + firstFolder));
    ASSERT_TRUE(state.recordingMeetingID());
    EXPECT_NE(*state.recordingMeetingID(), first);
    EXPECT_EQ(recorder->startedFolders.size(), 2);
}

// ---- Consent -------------------------------------------------------------------------------------

TEST_F(RecordingFlowTest, ConsentIsAskedOncePerCallAndWithdrawnAfterTheGrace)
{
    settings().setBool(AppSettings::confirmAutoStartKey, true);
    settings().setDouble(AppSettings::autoStopGraceKey, 3);
    AppState &state = makeState();

    report({zoom});
    ASSERT_TRUE(state.pendingCallPrompt());
    EXPECT_EQ(state.pendingCallPrompt()->owners, std::set<QString>{zoom});
    EXPECT_EQ(state.status(), RecordingStatus::idle);

    // Declined: the same call (any process of it) does not ask again.
    state.answerCallPrompt(false);
    EXPECT_FALSE(state.pendingCallPrompt());
    report({zoom, u"pid:4242"_s});
    EXPECT_FALSE(state.pendingCallPrompt());
    // Another application asks anew.
    report({telegram});
    ASSERT_TRUE(state.pendingCallPrompt());
    EXPECT_EQ(state.pendingCallPrompt()->owners, std::set<QString>{telegram});

    // The call ends unanswered: withdrawn after the grace, unless somebody came back meanwhile.
    report({});
    clock.advance(1);
    report({telegram});
    clock.advance(3);
    EXPECT_TRUE(state.pendingCallPrompt());
    report({});
    clock.advance(3);
    EXPECT_FALSE(state.pendingCallPrompt());
    EXPECT_FALSE(state.callConsent());
    EXPECT_EQ(state.status(), RecordingStatus::idle);
}

TEST_F(RecordingFlowTest, AnsweringThePromptStartsTheCallsRecording)
{
    settings().setBool(AppSettings::confirmAutoStartKey, true);
    AppState &state = makeState();
    report({zoom});
    state.answerCallPrompt(true);
    EXPECT_EQ(state.status(), RecordingStatus::recording);
    EXPECT_TRUE(state.wasAutoStarted());
    EXPECT_EQ(state.sessionOwners(), std::set<QString>{zoom});
    EXPECT_FALSE(state.pendingCallPrompt());
    ASSERT_TRUE(state.callConsent());
    EXPECT_EQ(state.callConsent()->kind, CallConsent::Kind::answered);

    // The call is over before the answer: nothing starts, the consent is kept as answered.
    state.stopRecording();
    report({telegram});
    holdersNow.clear();
    state.answerCallPrompt(true);
    EXPECT_EQ(state.status(), RecordingStatus::idle);
    EXPECT_EQ(state.callConsent()->kind, CallConsent::Kind::answered);
}

// ---- Start failures ------------------------------------------------------------------------------

TEST_F(RecordingFlowTest, StartFailuresTellTheUserByTheKindOfStart)
{
    recorder->failStartWith = u"Звуковой сервер недоступен."_s;
    AppState &state = makeState();

    state.startRecording(false);
    EXPECT_EQ(state.status(), RecordingStatus::idle);
    EXPECT_FALSE(state.recordingMeetingID());
    EXPECT_TRUE(meetings().isEmpty());
    EXPECT_EQ(alerts, (QList<std::pair<QString, QString>>{{u"Не удалось начать запись"_s, u"Звуковой сервер недоступен."_s}}));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(sounds, 0);

    alerts.clear();
    report({zoom});
    EXPECT_EQ(state.status(), RecordingStatus::idle);
    EXPECT_TRUE(state.sessionOwners().empty());
    EXPECT_FALSE(state.callDetector().fast());
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(notices, (QList<std::pair<QString, QString>>{{u"Не удалось начать запись"_s, u"Звуковой сервер недоступен."_s}}));
    EXPECT_EQ(sounds, 1);
    EXPECT_TRUE(meetings().isEmpty());
}

TEST_F(RecordingFlowTest, AUsedConsentReturnsOnlyWhileHoldersRemain)
{
    settings().setBool(AppSettings::confirmAutoStartKey, true);
    recorder->failStartWith = u"Звуковой сервер недоступен."_s;
    AppState &state = makeState();

    // The start fails while the call goes on: the prompt is back.
    report({zoom});
    state.answerCallPrompt(true);
    EXPECT_EQ(state.status(), RecordingStatus::idle);
    ASSERT_TRUE(state.pendingCallPrompt());
    EXPECT_EQ(state.pendingCallPrompt()->owners, std::set<QString>{zoom});
    EXPECT_EQ(state.callConsent()->kind, CallConsent::Kind::pending);

    // The start fails after the call ended: the consent stays answered and no prompt shows.
    report({telegram});
    recorder->holdStart = true;
    state.answerCallPrompt(true);
    ASSERT_TRUE(recorder->startWaiting);
    EXPECT_FALSE(state.pendingCallPrompt());
    holdersNow.clear();
    recorder->startGate.open();
    ASSERT_TRUE(waitUntil([&] { return state.status() == RecordingStatus::idle; }));
    EXPECT_FALSE(state.pendingCallPrompt());
    EXPECT_EQ(state.callConsent()->kind, CallConsent::Kind::answered);

    // Without confirmation a failed start never brings a prompt.
    settings().setBool(AppSettings::confirmAutoStartKey, false);
    recorder->holdStart = false;
    report({obs});
    EXPECT_FALSE(state.pendingCallPrompt());
}

TEST_F(RecordingFlowTest, AnOvertakenStartOnlyLogs)
{
    recorder->holdStart = true;
    AppState &state = makeState();
    state.startRecording(false);
    const QUuid id = *state.recordingMeetingID();
    state.stopRecording();
    ASSERT_TRUE(waitUntil([&] { return state.status() == RecordingStatus::idle && !recorder->startWaiting; }));
    EXPECT_EQ(linesStartingWith(u"старт записи встреча="_s), QStringList{u"старт записи встреча="_s + uuidText(id) + u" отменён остановкой"_s});
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(sounds, 0);
    // The stop had nothing to close: the record is gone.
    EXPECT_FALSE(meeting(id));
}

TEST_F(RecordingFlowTest, AStartWhileQuittingIsRefused)
{
    AppState &state = makeState();
    state.setTerminating(true);
    state.startRecording(true);
    EXPECT_EQ(state.status(), RecordingStatus::idle);
    EXPECT_EQ(lines(), QStringList{u"СТАРТ записи отклонён — приложение завершается (auto=true)"_s});
    EXPECT_TRUE(meetings().isEmpty());
}

// ---- Finalisation --------------------------------------------------------------------------------

TEST_F(RecordingFlowTest, FinalisationDeletesOnlyShortAutomaticMeetings)
{
    struct Case {
        const char *name;
        bool automatic;
        bool junkDeletion;
        double length;   // seconds of track
        bool kept;
    };
    const Case cases[] = {
        {"automatic 29.9 s", true, true, 29.9, false},
        {"automatic 30.5 s", true, true, 30.5, true},
        {"manual 29.9 s", false, true, 29.9, true},
        {"automatic 29.9 s, junk deletion off", true, false, 29.9, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings().setBool(AppSettings::deleteJunkMeetingsKey, c.junkDeletion);
        AppState &state = makeState();
        if (c.automatic)
            report({zoom});
        else
            state.startRecording(false);
        const QUuid id = *state.recordingMeetingID();
        const QString folder = store.recordingsRoot() + u'/' + recorder->startedFolders.last();
        QDir().mkpath(folder);
        clock.advance(recorder->trackDelay + c.length);
        state.stopRecording();
        EXPECT_EQ(state.status(), RecordingStatus::idle);
        EXPECT_EQ(meeting(id).has_value(), c.kept);
        EXPECT_EQ(QFileInfo::exists(folder), c.kept);
        EXPECT_EQ(state.processingQueueCount(), c.kept ? 1 : 0);
        if (c.kept) {
            EXPECT_EQ(meeting(id)->processingState(), u"processing"_s);
            EXPECT_NEAR(meeting(id)->duration(), c.length, 1e-6);
        }
        state.meetingPipeline().removeMeetings({id});
        report({});
    }
}

TEST_F(RecordingFlowTest, FinalisationReBasesMarksAndKeepsTheDefaultTitleInStepWithTheStart)
{
    AppState &state = makeState();
    // The request comes at 21:30:59.5, the tracks begin at 21:31:00.3: another minute.
    clock.now = 1'772'746'259.5;
    state.startRecording(false);
    const QUuid id = *state.recordingMeetingID();
    EXPECT_EQ(meeting(id)->title(), MeetingTitles::defaultMeetingTitle(Date(clock.now)));
    clock.advance(0.3);
    ASSERT_TRUE(state.addBookmark(BookmarkKind::important, u"начало"_s));
    clock.advance(40);
    ASSERT_TRUE(state.addBookmark(BookmarkKind::todo, u"задача"_s));
    recorder->outageSeconds = 2.5;
    state.stopRecording();

    const Meeting finished = *meeting(id);
    EXPECT_EQ(finished.startedAt().secondsSince1970(), 1'772'746'259.5 + 0.8);
    EXPECT_EQ(finished.title(), MeetingTitles::defaultMeetingTitle(finished.startedAt()));
    EXPECT_NE(finished.title(), MeetingTitles::defaultMeetingTitle(Date(1'772'746'259.5)));
    EXPECT_EQ(finished.systemTrackGapSeconds(), 2.5);
    std::vector<double> offsets;
    for (const Bookmark &bookmark : finished.bookmarks())
        offsets.push_back(bookmark.offset());
    std::sort(offsets.begin(), offsets.end());
    ASSERT_EQ(offsets.size(), 2u);
    EXPECT_EQ(offsets[0], 0.0);
    EXPECT_NEAR(offsets[1], 39.5, 1e-6);

    // A title the user gave stays.
    state.startRecording(false);
    const QUuid second = *state.recordingMeetingID();
    meeting(second)->setTitle(u"Планёрка"_s);
    clock.advance(40);
    state.stopRecording();
    EXPECT_EQ(meeting(second)->title(), u"Планёрка"_s);
    EXPECT_EQ(linesStartingWith(u"ФАЗА "_s).size(), 2);
    EXPECT_EQ(linesStartingWith(u"ФАЗА "_s).first(), u"ФАЗА "_s + uuidText(id) + u" recording → processing (финализация записи)"_s);
}

TEST_F(RecordingFlowTest, FinalisationWithoutArtifactsOrRecording)
{
    AppState &state = makeState();
    state.finalizeRecording(std::nullopt, false);
    EXPECT_EQ(lines(), QStringList{u"ФИНАЛИЗАЦИЯ пропущена — нет активной записи"_s});

    recorder->noArtifacts = true;
    state.startRecording(false);
    const QUuid id = *state.recordingMeetingID();
    state.stopRecording();
    EXPECT_FALSE(meeting(id));
    EXPECT_EQ(state.processingQueueCount(), 0);
    EXPECT_EQ(linesStartingWith(u"ФИНАЛИЗАЦИЯ встреча="_s),
              QStringList{u"ФИНАЛИЗАЦИЯ встреча="_s + uuidText(id) + u" wasAuto=false длительность=нет artifacts"_s});
}

TEST_F(RecordingFlowTest, FailedSavesOnTheRecordingRoadAreCriticalAndKeepTheRecords)
{
    AppState &state = makeState();
    state.startRecording(false);
    const QUuid id = *state.recordingMeetingID();
    ASSERT_TRUE(store.runSql(u"CREATE TRIGGER refuse_marks BEFORE INSERT ON ZBOOKMARK BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    EXPECT_TRUE(state.addBookmark(BookmarkKind::question, u"вопрос"_s));
    ASSERT_TRUE(StoreHealth::shared().failure());
    EXPECT_EQ(StoreHealth::shared().failure()->what, u"закладка встречи "_s + uuidText(id));
    EXPECT_EQ(linesStartingWith(u"❌ КРИТИЧНОЕ СОХРАНЕНИЕ НЕ УДАЛОСЬ (закладка встречи "_s).size(), 1);
    // The bookmark stays in the context, so the finalisation's save tries it again.
    EXPECT_EQ(meeting(id)->bookmarks().size(), 1);
    ASSERT_TRUE(store.runSql(u"DROP TRIGGER refuse_marks;"_s));
    clock.advance(40);
    state.stopRecording();
    const auto reopened = store.openAgain();
    FetchDescriptor<Bookmark> all;
    EXPECT_EQ(reopened->mainContext().fetch(all).size(), 1);
}

// ---- Limits and alarms ---------------------------------------------------------------------------

TEST_F(RecordingFlowTest, LongRecordingsAreRemindedAndStopped)
{
    struct Case {
        const char *name;
        std::optional<double> maxHours;
        bool capLong = true;
        std::vector<std::pair<double, QString>> expected;   // hours → title of the alarm
    };
    const Case cases[] = {
        {"defaults", std::nullopt, true,
         {{2, u"Запись всё ещё идёт"_s}, {4, u"Запись всё ещё идёт"_s}, {6, u"Запись остановлена автоматически"_s}}},
        {"maxHours 0 means 6 h", 0.0, true,
         {{2, u"Запись всё ещё идёт"_s}, {4, u"Запись всё ещё идёт"_s}, {6, u"Запись остановлена автоматически"_s}}},
        {"no cap", std::nullopt, false,
         {{2, u"Запись всё ещё идёт"_s}, {4, u"Запись всё ещё идёт"_s}, {6, u"Запись всё ещё идёт"_s}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings().removePersistentDomain();
        if (c.maxHours)
            settings().setDouble(AppSettings::maxHoursKey, *c.maxHours);
        settings().setBool(AppSettings::capLongRecordingsKey, c.capLong);
        clearLines();
        NotificationBus notifications;
        NotificationsStandIn &service = notifications.service;
        AppState &state = makeState([&notifications](AppState::Options &options) { notifications.use(options); });
        state.startRecording(false);
        const double start = clock.now;
        // The 30 s tick, for 6 h and a minute.
        for (int tick = 1; tick <= 6 * 120 + 2; ++tick) {
            clock.now = start + tick * 30.0;
            state.limitsTick();
        }
        ASSERT_TRUE(waitUntil([&] { return service.received.size() == qsizetype(c.expected.size()); }));
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(service.received[qsizetype(i)].first, c.expected[i].second) << i;
        EXPECT_EQ(service.received[0].second, u"Запись длится уже 2.0 ч. Если это по ошибке — остановите её."_s);
        if (c.capLong) {
            EXPECT_EQ(service.received[2].second, u"Запись шла 6.0 ч и была остановлена по лимиту длительности."_s);
            EXPECT_EQ(state.status(), RecordingStatus::idle);
            EXPECT_EQ(linesStartingWith(u"АВТО-СТОП по лимиту длительности"_s).size(), 1);
        } else {
            EXPECT_EQ(state.status(), RecordingStatus::recording);
        }
        EXPECT_EQ(sounds, int(c.expected.size()));
        sounds = 0;
        dropState();
    }
}

TEST_F(RecordingFlowTest, SystemOutagesClearTheWarningUntilTheyAddUpToTenSeconds)
{
    AppState &state = makeState();
    state.startRecording(false);
    const QString id = uuidText(*state.recordingMeetingID());
    struct Step {
        std::optional<double> recovery;   // none: a failure report
        bool failedAfter;
        double totalAfter;
    };
    const Step steps[] = {{std::nullopt, true, 0}, {4, false, 4}, {std::nullopt, true, 4}, {3, false, 7},
                          {std::nullopt, true, 7}, {4, true, 11},  {-1, true, 11}};
    for (const Step &step : steps) {
        if (step.recovery)
            state.systemCaptureDidRecover(*step.recovery);
        else
            state.systemCaptureDidFail();
        EXPECT_EQ(state.systemCaptureFailed(), step.failedAfter);
        EXPECT_DOUBLE_EQ(state.systemCaptureOutage(), step.totalAfter);
    }
    EXPECT_EQ(sounds, 3);
    EXPECT_EQ(linesStartingWith(u"ОБРЫВ системной дорожки"_s).size(), 3);
    const QStringList recoveries = linesStartingWith(u"ВОССТАНОВЛЕНА"_s);
    ASSERT_EQ(recoveries.size(), 4);
    EXPECT_EQ(recoveries[2], u"ВОССТАНОВЛЕНА системная дорожка встреча="_s + id + u" пауза=4.0с всего=11.0с"_s);
    EXPECT_EQ(recoveries[3], u"ВОССТАНОВЛЕНА системная дорожка встреча="_s + id + u" пауза=-1.0с всего=11.0с"_s);

    // Microphone: one sound per failure, again after a recovery; nothing once stopped.
    state.micCaptureDidFail();
    state.micCaptureDidFail();
    EXPECT_EQ(sounds, 4);
    state.micCaptureDidRecover();
    EXPECT_FALSE(state.micCaptureFailed());
    state.micCaptureDidFail();
    EXPECT_EQ(sounds, 5);
    state.stopRecording();
    state.systemCaptureDidFail();
    state.micPermissionWasDenied();
    EXPECT_EQ(sounds, 5);
}

TEST_F(RecordingFlowTest, OneDiskAlarmPerMeetingAndTrack)
{
    NotificationBus notifications;
    NotificationsStandIn &service = notifications.service;
    AppState &state = makeState([&notifications](AppState::Options &options) { notifications.use(options); });
    state.startRecording(false);
    const QUuid id = *state.recordingMeetingID();
    const QString folder = recorder->startedFolders.first();
    recorder->onDiskWriteFailed(folder, u"микрофон: нет места на диске"_s);
    recorder->onDiskWriteFailed(folder, u"микрофон: нет места на диске"_s);
    recorder->onDiskWriteFailed(u"never-started"_s, u"системная: нет места"_s);
    clock.advance(40);
    state.stopRecording();
    // A late failure of the finished recording still finds its meeting.
    recorder->onDiskWriteFailed(folder, u"системная дорожка: нет места на диске"_s);
    ASSERT_TRUE(waitUntil([&] { return service.received.size() == 2; }));
    EXPECT_EQ(service.received[0].first, u"Ваш голос перестал сохраняться"_s);
    EXPECT_EQ(service.received[0].second,
              u"микрофон: нет места на диске. Записанное до этого сохранено. Остановите запись, проверьте место на диске и "
              "папку записей («Настройки → Хранилище») и начните заново."_s);
    EXPECT_EQ(service.received[1].first, u"Звук собеседников перестал сохраняться"_s);
    EXPECT_EQ(state.diskWriteFailedMeetingIDs(), QSet<QUuid>{id});
    EXPECT_EQ(linesStartingWith(u"ЗАПИСЬ НА ДИСК НЕ ИДЁТ"_s).size(), 2);
    EXPECT_EQ(sounds, 2);
    dropState();
}

TEST_F(RecordingFlowTest, WithoutANotificationServiceTheSoundAndTheLogLineRemain)
{
    AppState &state = makeState();
    state.startRecording(false);
    state.recordingAlarm().raise(u"Запись всё ещё идёт"_s, u"текст"_s);
    EXPECT_EQ(sounds, 1);
}

// ---- Sleep ---------------------------------------------------------------------------------------

TEST_F(RecordingFlowTest, SleepStopsTheRecordingAndWaitsForTheTracks)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    LogindStandIn logind(QDBusConnection::connectToBus(bus.address(), u"logind-stand-in"_s));
    NotificationsStandIn service(QDBusConnection::connectToBus(bus.address(), u"notifications"_s));
    AppState &state = makeState([&bus](AppState::Options &options) {
        const QString address = bus.address();
        options.headless = false;
        options.systemBus = [address] { return QDBusConnection::connectToBus(address, u"state-system"_s); };
        options.alarm.sessionBus = [address] { return QDBusConnection::connectToBus(address, u"state-notifications"_s); };
    });
    state.wireLaunch();
    ASSERT_TRUE(waitUntil([&] { return state.holdsSleepInhibitor() && logind.latestHeld(); }));

    // Idle: nothing to stop.
    logind.prepareForSleep(true);
    ASSERT_TRUE(waitUntil([&] { return !logind.latestHeld(); }));
    logind.prepareForSleep(false);
    ASSERT_TRUE(waitUntil([&] { return logind.inhibitorsGiven() == 2 && logind.latestHeld(); }));
    EXPECT_TRUE(linesStartingWith(u"АВТО-СТОП"_s).isEmpty());

    // Recording by hand: stopped, and the lock is held until both tracks are closed.
    state.startRecording(false);
    recorder->holdStop = true;
    logind.prepareForSleep(true);
    ASSERT_TRUE(waitUntil([&] { return recorder->stopWaiting; }));
    EXPECT_EQ(state.status(), RecordingStatus::stopping);
    EXPECT_TRUE(logind.latestHeld());
    recorder->stopGate.open();
    ASSERT_TRUE(waitUntil([&] { return !logind.latestHeld(); }));
    EXPECT_EQ(state.status(), RecordingStatus::idle);
    EXPECT_EQ(linesStartingWith(u"АВТО-СТОП: система засыпает встреча="_s).size(), 1);
    ASSERT_TRUE(waitUntil([&] { return service.received.size() == 1; }));
    EXPECT_EQ(service.received[0], std::pair(u"Запись остановлена"_s, u"Компьютер уходит в сон — активная запись завершена."_s));
    dropState();
    for (const QString &name : {u"logind-stand-in"_s, u"notifications"_s, u"state-system"_s, u"state-notifications"_s})
        QDBusConnection::disconnectFromBus(name);
}

// ---- Screenshots ---------------------------------------------------------------------------------

namespace {

int modeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

QCoro::Task<std::variant<QImage, QString>> grabWith(Gate *gate, std::variant<QImage, QString> answer)
{
    if (gate)
        co_await qCoro(gate, &Gate::opened);
    co_return answer;
}

} // namespace

TEST_F(RecordingFlowTest, ScreenshotsLandOwnerOnlyInTheShotsFolderOrAreDropped)
{
    Gate grabbed;
    bool hold = false;
    std::variant<QImage, QString> answer;
    AppState &state = makeState([&](AppState::Options &options) {
        options.grabDisplay = [&](quint32) { return grabWith(hold ? &grabbed : nullptr, answer); };
    });

    // Nothing records: nothing is taken.
    runSync(state.captureScreenshot(1));
    EXPECT_TRUE(alerts.isEmpty());

    state.startRecording(false);
    const QUuid id = *state.recordingMeetingID();
    const QString folder = store.recordingsRoot() + u'/' + *meeting(id)->audioFolder();
    QDir().mkpath(folder);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    answer = image;
    clock.advance(12);
    runSync(state.captureScreenshot(1));
    const QList<Screenshot> shots = meeting(id)->screenshots();
    ASSERT_EQ(shots.size(), 1);
    EXPECT_EQ(shots.first().offset(), 12.0);
    const QString path = folder + u'/' + shots.first().fileName();
    EXPECT_TRUE(shots.first().fileName().startsWith(u"shots/"_s));
    EXPECT_EQ(QImage(path).size(), QSize(64, 48));
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(folder + u"/shots"_s), 0700);

    // The display is gone: an alert, nothing recorded.
    answer = u"Дисплей для снимка не найден."_s;
    runSync(state.captureScreenshot(7));
    EXPECT_EQ(alerts, (QList<std::pair<QString, QString>>{{u"Не удалось сделать снимок экрана"_s, u"Дисплей для снимка не найден."_s}}));

    // The recording stops while the image is taken: nothing is written or recorded.
    answer = image;
    hold = true;
    QCoro::Task<> late = state.captureScreenshot(1);
    clock.advance(30);
    state.stopRecording();
    grabbed.open();
    runSync(std::move(late));
    EXPECT_EQ(meeting(id)->screenshots().size(), 1);
    EXPECT_EQ(QDir(folder + u"/shots"_s).entryList(QDir::Files).size(), 1);
}

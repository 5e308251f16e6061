#include "AppStateStore.h"
#include "TestSupport.h"

#include "appstate/AppState.h"
#include "appstate/CompanionHostOperations.h"
#include "capture/AudioRecorder.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

class RecordingState : public AppState {
public:
    explicit RecordingState(AppStateStore &store) : AppState(std::make_shared<AudioRecorder>(), options(store)) {}
    using AppState::setRecordingMeetingID;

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

class CompanionHost : public ::testing::Test {
protected:
    AppSettings::StoreOverride settings;
    AppStateStore store;
    std::unique_ptr<RecordingState> state;

    void SetUp() override
    {
        AppSettings::StorageLocation::setCustomDataDirectory(store.folder());
        state = std::make_unique<RecordingState>(store);
    }
    void TearDown() override
    {
        state.reset();
        AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
    }
};

} // namespace

TEST_F(CompanionHost, TrackFilesAreTheOnesThatExist)
{
    Meeting cafOnly = store.meeting(u"Только caf"_s, u"caf-only"_s);
    Meeting both = store.meeting(u"Обе"_s, u"both"_s);
    store.context().save();
    const QString root = store.recordingsRoot();
    AppStateStore::writeFile(root + u"/caf-only/mic.caf"_s, "x");
    AppStateStore::writeFile(root + u"/both/mic.m4a"_s, "x");
    AppStateStore::writeFile(root + u"/both/mic.caf"_s, "x");
    AppStateStore::writeFile(root + u"/both/system.m4a"_s, "x");

    const CompanionHostOperations::Tracks caf = CompanionHostOperations::trackFiles(cafOnly);
    EXPECT_EQ(caf.mic, root + u"/caf-only/mic.caf"_s);
    EXPECT_FALSE(caf.system);
    const CompanionHostOperations::Tracks full = CompanionHostOperations::trackFiles(both);
    EXPECT_EQ(full.mic, root + u"/both/mic.m4a"_s);
    EXPECT_EQ(full.system, root + u"/both/system.m4a"_s);
}

TEST_F(CompanionHost, TheRecordingMeetingIsBusyAndLive)
{
    EXPECT_TRUE(CompanionHostOperations::busyMeetingIDs(*state).isEmpty());
    EXPECT_FALSE(CompanionHostOperations::liveRecording(*state));

    Meeting recording = store.meeting(u"Идёт запись"_s);
    recording.setProcessingState(u"recording"_s);
    store.context().save();
    state->setRecordingMeetingID(recording.id());
    EXPECT_EQ(CompanionHostOperations::busyMeetingIDs(*state), QSet<QUuid>{recording.id()});
    const std::optional<CompanionHostOperations::LiveRecording> live = CompanionHostOperations::liveRecording(*state);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->startedAt, recording.startedAt());
    EXPECT_EQ(live->app, recording.sourceApp());

    // Deleted while recording: no app, and a start time all the same.
    store.context().remove(recording);
    store.context().save();
    const std::optional<CompanionHostOperations::LiveRecording> gone = CompanionHostOperations::liveRecording(*state);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->app);
}

TEST_F(CompanionHost, WarmingWaitsWhileARecordingRunsAndSearchFindsWhatIsIndexed)
{
    MeetingBuilder builder(store, u"Планёрка"_s);
    builder.line(1, 2, u"обсудили квартальный отчёт"_s);
    const Meeting done = builder.build();
    Meeting recording = store.meeting(u"Идёт запись"_s);
    recording.setProcessingState(u"recording"_s);
    store.context().save();

    state->setRecordingMeetingID(recording.id());
    CompanionHostOperations::warmSearchIndex(*state);
    QCoreApplication::processEvents();
    EXPECT_TRUE(state->searchIndex().cache().isEmpty());

    const auto [hits, complete] = runSync(CompanionHostOperations::search(*state, u"отчёт"_s, 10, std::nullopt));
    EXPECT_TRUE(complete);
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.first().meetingID, done.id());
    // The recording meeting is never indexed for the companion.
    EXPECT_FALSE(state->searchIndex().cache().contains(recording.id()));
}

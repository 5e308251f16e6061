#include "CaptureTestSupport.h"
#include "TestSupport.h"
#include "ToneTrack.h"

#include "audio/AudioTrackWriter.h"
#include "capture/AudioPlaybackController.h"
#include "capture/MeetingTrackFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <cmath>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

class Player : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!insideSoundServer())
            GTEST_SKIP() << "runs inside scripts/test-environment";
        QDir(root.path()).mkpath(QStringLiteral("M"));
        writeToneTrack(QDir(root.path()).filePath(QStringLiteral("M/mic.m4a")), 1, 1.0);
        writeToneTrack(QDir(root.path()).filePath(QStringLiteral("M/system.m4a")), 2, 2.0);
    }
    void load(AudioPlaybackController &player, const std::optional<MicEchoGate> &gate = std::nullopt)
    {
        bool loaded = false;
        QObject::connect(&player, &AudioPlaybackController::loaded, &player, [&] { loaded = true; }, Qt::SingleShotConnection);
        player.load(MeetingTrackFiles::existingTrackURLs(root.path(), meeting), MeetingTrackFiles::micTrackURL(root.path(), meeting), gate);
        ASSERT_TRUE(waitUntil([&] { return loaded; }));
    }
    QTemporaryDir root;
    const std::optional<QString> meeting = QStringLiteral("M");
};

} // namespace

TEST_F(Player, PlaysBothTracksToTheEndOfTheLongest)
{
    AudioPlaybackController player;
    load(player);
    EXPECT_EQ(player.trackCount(), 2);
    EXPECT_TRUE(player.hasAudio());
    EXPECT_NEAR(player.duration(), 2.0, 0.025);
    EXPECT_EQ(player.micVolume(), 1.0f);
    player.seek(-3);
    EXPECT_EQ(player.playhead()->time(), 0);
    player.seek(99);
    EXPECT_EQ(player.playhead()->time(), player.duration());

    // At the end, a play that restarts goes back to the start and runs to the end.
    std::vector<double> positions;
    QObject::connect(player.playhead(), &Playhead::timeChanged, [&](double time) { positions.push_back(time); });
    player.play(true);
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(waitUntil([&] { return !player.isPlaying(); }));
    EXPECT_EQ(player.playhead()->time(), player.duration());
    EXPECT_TRUE(std::is_sorted(positions.begin() + 1, positions.end()));
    EXPECT_GT(positions.size(), 10u);
}

TEST_F(Player, AStretchStopsByItselfAndTheGateSilencesTheMicrophone)
{
    AudioPlaybackController player;
    load(player, MicEchoGate(QList<MicEchoGate::Interval>{{1.5, 1.8}}));
    EXPECT_EQ(player.micVolume(), 0.0f);
    player.seek(1.4);   // 0.12 s ahead of the playhead the gate opens
    EXPECT_EQ(player.micVolume(), 1.0f);
    player.setMicGate(std::nullopt);
    EXPECT_EQ(player.micVolume(), 1.0f);

    player.seek(0.3);
    player.play(false);
    player.stopAt = 0.6;
    ASSERT_TRUE(waitUntil([&] { return !player.isPlaying(); }));
    EXPECT_GE(player.playhead()->time(), 0.6);
    EXPECT_LT(player.playhead()->time(), 0.9);
    EXPECT_FALSE(player.stopAt);
}

TEST_F(Player, OnlyTheLatestLoadIsInstalled)
{
    AudioPlaybackController player;
    bool loaded = false;
    QObject::connect(&player, &AudioPlaybackController::loaded, [&] { loaded = true; });
    player.load({QDir(root.path()).filePath(QStringLiteral("M/system.m4a"))}, std::nullopt, std::nullopt);
    player.load(MeetingTrackFiles::existingTrackURLs(root.path(), meeting), MeetingTrackFiles::micTrackURL(root.path(), meeting), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    runFor(0.3);
    EXPECT_EQ(player.trackCount(), 2);
    player.unload();
    EXPECT_EQ(player.trackCount(), 0);
    player.load({}, std::nullopt, std::nullopt);
    EXPECT_FALSE(player.hasAudio());
    EXPECT_EQ(player.duration(), 0);
    player.load({QDir(root.path()).filePath(QStringLiteral("M/missing.m4a"))}, std::nullopt, std::nullopt);
    runFor(0.5);
    EXPECT_FALSE(player.hasAudio());
}

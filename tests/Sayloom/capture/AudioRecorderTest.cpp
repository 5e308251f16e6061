#include "CaptureTestSupport.h"
#include "TestSupport.h"
#include "TrackProbe.h"

#include "capture/AudioRecorder.h"
#include "capture/MicrophoneCapturer.h"
#include "capture/SystemAudioCapturer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

class Recording : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!insideSoundServer())
            GTEST_SKIP() << "runs inside scripts/test-environment";
        ASSERT_TRUE(root.isValid());
    }

    AudioRecorder::Environment environment()
    {
        AudioRecorder::Environment environment;
        const QString path = root.path();
        environment.recordingsRoot = [path] { return path; };
        return environment;
    }

    QTemporaryDir root;
    LifecycleLines lifecycle;
};

int modeOf(const QString &path)
{
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return int(status.st_mode & 0777);
}

} // namespace

// Ten seconds with speech on the system output and other speech on the microphone: two tracks as
// long as the recording, each holding its own side only, owner-only files.
TEST_F(Recording, RecordsBothTracksAlignedAndApart)
{
    const QString systemSpeech = speak(root.path(), QStringLiteral("system.wav"), QStringLiteral("Говорит собеседник, раз, два, три"));
    const QString micSpeech = speak(root.path(), QStringLiteral("mic.wav"), QStringLiteral("Говорю я сам, четыре, пять, шесть"));

    AudioRecorder recorder(environment());
    int trackStarted = 0;
    recorder.onSystemTrackStarted = [&](double) { ++trackStarted; };
    runSync(recorder.start(QStringLiteral("meeting-one"), SystemCaptureScope()));
    const double begun = monotonicNow();
    ASSERT_TRUE(recorder.isRecording());

    runFor(1.0);
    QProcess systemPlayer;
    systemPlayer.start(QStringLiteral("paplay"), {QStringLiteral("--device=sayloom-speakers"), systemSpeech});
    waitUntil([&] { return monotonicNow() - begun >= 5.5; }, std::chrono::seconds(20));
    QProcess micPlayer;
    micPlayer.start(QStringLiteral("paplay"), {QStringLiteral("--device=sayloom-microphone-feed"), micSpeech});
    waitUntil([&] { return monotonicNow() - begun >= 10.0; }, std::chrono::seconds(20));
    const std::optional<RecordingArtifacts> artifacts = runSync(recorder.stop());
    systemPlayer.waitForFinished();
    micPlayer.waitForFinished();

    ASSERT_TRUE(artifacts);
    EXPECT_EQ(artifacts->folderName, QStringLiteral("meeting-one"));
    ASSERT_TRUE(artifacts->micURL && artifacts->systemURL);
    EXPECT_NEAR(artifacts->duration, 10.0, 0.5);
    EXPECT_EQ(artifacts->systemOutageSeconds, 0);
    EXPECT_EQ(trackStarted, 1);

    const auto system = decodeTrack(*artifacts->systemURL);
    const auto mic = decodeTrack(*artifacts->micURL);
    ASSERT_TRUE(system && mic);
    EXPECT_EQ(system->sampleRate, 48000);
    EXPECT_EQ(system->channels, 2);
    EXPECT_EQ(system->codec, QStringLiteral("aac"));
    EXPECT_NEAR(system->seconds(), artifacts->duration, 0.05);
    EXPECT_NEAR(mic->seconds(), artifacts->duration, 0.05);

    // The system speech plays from about 1 s, the microphone's from about 5.5 s.
    EXPECT_GT(system->rms(1.2, 3.5), 0.01);
    EXPECT_LT(system->rms(5.8, 8.5), 0.0005);
    EXPECT_GT(mic->rms(5.8, 8.0), 0.01);
    EXPECT_LT(mic->rms(1.2, 3.5), 0.0005);

    EXPECT_EQ(modeOf(*artifacts->systemURL), 0600);
    EXPECT_EQ(modeOf(*artifacts->micURL), 0600);
    EXPECT_EQ(modeOf(QDir(root.path()).filePath(QStringLiteral("meeting-one"))), 0700);
    EXPECT_FALSE(QFileInfo::exists(QDir(root.path()).filePath(QStringLiteral("meeting-one/.sl-write-probe"))));
    EXPECT_FALSE(recorder.isRecording());
}

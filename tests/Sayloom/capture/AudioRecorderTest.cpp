#include "CaptureTestSupport.h"
#include "ClickTrain.h"
#include "CpuLoad.h"
#include "TestSupport.h"
#include "TrackProbe.h"

#include "capture/AudioRecorder.h"
#include "capture/MicrophoneCapturer.h"
#include "capture/PulseClient.h"
#include "capture/SystemAudioCapturer.h"

#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <pulse/def.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

template <class Base>
class RecordingFixture : public Base {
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

// Recordings on a busy computer: every test records beside eight CPU-bound processes.
class Recording : public RecordingFixture<::testing::Test> {
protected:
    CpuLoad load{CpuLoad::kBusyComputer};
};

// Recordings made twice: on an idle computer and on a busy one (the parameter: busy processes).
class TwoTracks : public RecordingFixture<::testing::TestWithParam<int>> {
protected:
    CpuLoad load{GetParam()};
};

int modeOf(const QString &path)
{
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return int(status.st_mode & 0777);
}

struct BothTracks {
    DecodedTrack system;
    DecodedTrack mic;
};

// Decodes both tracks of a recording and checks that each lasts as long as the recording (within
// the given seconds: the last AAC frame's padding and the stop's rounding).
std::optional<BothTracks> decodeBothTracks(const std::optional<RecordingArtifacts> &artifacts, double micTolerance = 0.05)
{
    if (!artifacts || !artifacts->micURL || !artifacts->systemURL)
        return std::nullopt;
    auto system = decodeTrack(*artifacts->systemURL);
    auto mic = decodeTrack(*artifacts->micURL);
    if (!system || !mic)
        return std::nullopt;
    EXPECT_NEAR(system->seconds(), artifacts->duration, 0.05);
    EXPECT_NEAR(mic->seconds(), artifacts->duration, micTolerance);
    return BothTracks{std::move(*system), std::move(*mic)};
}

} // namespace

// Ten seconds with speech on the system output and other speech on the microphone: two tracks as
// long as the recording, each holding its own side only, owner-only files; nothing stalled, so
// no hole is reported.
TEST_P(TwoTracks, RecordsBothTracksAlignedAndApart)
{
    const QString systemSpeech = speak(root.path(), QStringLiteral("system.wav"), QStringLiteral("Говорит собеседник, раз, два, три"));
    const QString micSpeech = speak(root.path(), QStringLiteral("mic.wav"), QStringLiteral("Говорю я сам, четыре, пять, шесть"));

    AudioRecorder recorder(environment());
    int trackStarted = 0;
    recorder.onSystemTrackStarted = [&](double) { ++trackStarted; };
    const double asked = monotonicNow();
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
    const double stopAsked = monotonicNow();
    const std::optional<RecordingArtifacts> artifacts = runSync(recorder.stop());
    const double stopAnswered = monotonicNow();
    systemPlayer.waitForFinished();
    micPlayer.waitForFinished();

    ASSERT_TRUE(artifacts);
    EXPECT_EQ(artifacts->folderName, QStringLiteral("meeting-one"));
    ASSERT_TRUE(artifacts->micURL && artifacts->systemURL);
    // The recording runs from inside the start to inside the stop, however late a busy machine
    // lets this thread ask for either.
    EXPECT_GE(artifacts->duration, stopAsked - begun);
    EXPECT_LE(artifacts->duration, stopAnswered - asked);
    EXPECT_EQ(artifacts->systemOutageSeconds, 0);
    EXPECT_EQ(trackStarted, 1);

    const std::optional<BothTracks> tracks = decodeBothTracks(artifacts);
    ASSERT_TRUE(tracks);
    const DecodedTrack *system = &tracks->system;
    const DecodedTrack *mic = &tracks->mic;
    EXPECT_EQ(system->sampleRate, 48000);
    EXPECT_EQ(system->channels, 2);
    EXPECT_EQ(system->codec, QStringLiteral("aac"));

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
    EXPECT_FALSE(lifecycle.contains(QStringLiteral("дыра"))) << lifecycle.lines().join(QLatin1Char('\n')).toStdString();
}

// One click train heard by the system output and the microphone at the same instant for a minute:
// every click sits at the same place on both tracks, within 10 ms.
TEST_P(TwoTracks, AClickOnBothSidesLandsAtTheSameInstantOnBothTracks)
{
    const QString clicks = QDir(root.path()).filePath(QStringLiteral("clicks.wav"));
    ASSERT_TRUE(writeClickTrain(clicks, 66.0, 0.75));

    // Both sides hear one and the same stream: the clicks play into the speakers and the
    // microphone is the speakers' monitor (a chosen source, as a user may pick one). Any offset
    // between the tracks is then the recorder's own.
    AudioRecorder::Environment clickEnvironment = environment();
    clickEnvironment.settings = [] {
        CaptureSettings settings;
        settings.microphoneSource = QStringLiteral("sayloom-speakers.monitor");
        return settings;
    };
    // The clicks play before the recording starts, so that they fill all of it. The player keeps a
    // second of sound at the server, so that a busy computer does not starve its stream (a click
    // the player failed to deliver would be missing from both tracks).
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=sayloom-speakers"), QStringLiteral("--latency-msec=1000"), clicks});
    ASSERT_TRUE(player.waitForStarted());
    ASSERT_TRUE(waitUntilPlaying(player.processId()));
    AudioRecorder recorder(clickEnvironment);
    runSync(recorder.start(QStringLiteral("clicks"), SystemCaptureScope()));
    runFor(60.0);
    const std::optional<RecordingArtifacts> artifacts = runSync(recorder.stop());
    ASSERT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }));
    EXPECT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();

    const std::optional<BothTracks> tracks = decodeBothTracks(artifacts);
    ASSERT_TRUE(tracks);
    const DecodedTrack *system = &tracks->system;
    const DecodedTrack *mic = &tracks->mic;
    const std::vector<double> systemClicks = clickTimes(system->mono, system->sampleRate);
    const std::vector<double> micClicks = clickTimes(mic->mono, mic->sampleRate);
    // Every click of the minute is on the track, one every 0.75 s, from the first one on. The first
    // may come late by as long as the streams took to start delivering on a busy computer: the
    // tracks begin at the recording's start and hold silence until then.
    ASSERT_GE(systemClicks.size(), 2u);
    EXPECT_LT(systemClicks.front(), 5.0);
    EXPECT_GT(systemClicks.back(), system->seconds() - 1.0);
    for (size_t i = 1; i < systemClicks.size(); ++i)
        EXPECT_NEAR(systemClicks[i] - systemClicks[i - 1], 0.75, 0.02) << "click " << i << " at " << systemClicks[i] << " s";
    const double offset = largestClickOffset(systemClicks, micClicks, std::min(system->seconds(), mic->seconds()));
    EXPECT_GE(offset, 0) << systemClicks.size() << " and " << micClicks.size() << " clicks";
    EXPECT_LE(offset, 0.010) << [&] {
        QString text = QStringLiteral("microphone minus system, ms:");
        for (size_t i = 0; i < std::min(systemClicks.size(), micClicks.size()); i += 8)
            text += QStringLiteral(" %1").arg(std::lround((micClicks[i] - systemClicks[i]) * 1000));
        return text.toStdString();
    }();
    EXPECT_FALSE(lifecycle.contains(QStringLiteral("дыра"))) << lifecycle.lines().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(IdleAndBusy, TwoTracks, ::testing::Values(0, CpuLoad::kBusyComputer),
                         [](const ::testing::TestParamInfo<int> &info) { return info.param == 0 ? std::string("Idle") : std::string("Busy"); });

namespace {

std::optional<RecordingArtifacts> recordFor(AudioRecorder &recorder, const QString &folder, double seconds,
                                            const std::function<void(double)> &during = {})
{
    runSync(recorder.start(folder, SystemCaptureScope()));
    const double begun = monotonicNow();
    while (monotonicNow() - begun < seconds) {
        runFor(0.05);
        if (during)
            during(monotonicNow() - begun);
    }
    return runSync(recorder.stop());
}

} // namespace

// A source that stops delivering for a while leaves a hole that is filled with silence, so both
// tracks still last as long as the recording.
TEST_F(Recording, StalledSourcesAreFilledWithSilence)
{
    AudioRecorder recorder(environment());
    bool suspended = false;
    bool resumed = false;
    const auto artifacts = recordFor(recorder, QStringLiteral("stalled"), 8.0, [&](double elapsed) {
        if (elapsed >= 2 && !suspended) {
            suspended = true;
            run(QStringLiteral("pactl"), {QStringLiteral("suspend-source"), QStringLiteral("sayloom-microphone"), QStringLiteral("1")});
            run(QStringLiteral("pactl"), {QStringLiteral("suspend-sink"), QStringLiteral("sayloom-speakers"), QStringLiteral("1")});
        }
        if (elapsed >= 5 && !resumed) {
            resumed = true;
            run(QStringLiteral("pactl"), {QStringLiteral("suspend-source"), QStringLiteral("sayloom-microphone"), QStringLiteral("0")});
            run(QStringLiteral("pactl"), {QStringLiteral("suspend-sink"), QStringLiteral("sayloom-speakers"), QStringLiteral("0")});
        }
    });
    ASSERT_TRUE(decodeBothTracks(artifacts).has_value());
    EXPECT_TRUE(lifecycle.contains(QStringLiteral("микрофон: дыра"))) << lifecycle.lines().join(QLatin1Char('\n')).toStdString();
}

// A stream the server kills is re-armed: the system capture reports the loss and the recovery
// once, counts the outage and fills it with silence; the microphone gets a new stream.
TEST_F(Recording, KilledStreamsAreRearmedAndTheOutageCounted)
{
    AudioRecorder recorder(environment());
    int failed = 0;
    std::vector<double> recovered;
    recorder.onSystemCaptureFailed = [&] { ++failed; };
    recorder.onSystemCaptureRecovered = [&](double seconds) { recovered.push_back(seconds); };
    uint32_t killedMic = PA_INVALID_INDEX;
    uint32_t killedSystem = PA_INVALID_INDEX;
    const auto artifacts = recordFor(recorder, QStringLiteral("killed"), 9.0, [&](double elapsed) {
        if (elapsed >= 2 && killedSystem == PA_INVALID_INDEX) {
            killedSystem = recorder.systemCapturer()->liveStreamIndex();
            killedMic = recorder.microphoneCapturer()->liveStreamIndex();
            PulseClient mixer(QStringLiteral("mixer"));
            mixer.killSourceOutput(killedSystem);
            mixer.killSourceOutput(killedMic);
        }
        if (elapsed >= 8.5) {
            EXPECT_NE(recorder.microphoneCapturer()->liveStreamIndex(), killedMic);
            EXPECT_NE(recorder.microphoneCapturer()->liveStreamIndex(), PA_INVALID_INDEX);
        }
    });
    ASSERT_TRUE(artifacts && artifacts->micURL && artifacts->systemURL);
    EXPECT_EQ(failed, 1);
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_GE(recovered[0], 1.9);
    EXPECT_LT(recovered[0], 4.0);
    EXPECT_NEAR(artifacts->systemOutageSeconds, recovered[0], 0.001);
    EXPECT_TRUE(decodeBothTracks(artifacts, 0.1).has_value());
}

// A stop while the start waits overtakes it: the stop answers nothing, the start fails with a
// cancellation and its captures' reports reach nobody. The recorder then records again.
TEST_F(Recording, AStopOvertakesAStartAndTheRecorderRecordsAgain)
{
    AudioRecorder::Environment env = environment();
    std::atomic<bool> releaseAccess{false};
    std::atomic<bool> asked{false};
    env.microphoneAccess = [&] {
        asked = true;
        while (!releaseAccess.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    };
    AudioRecorder recorder(env);
    int reports = 0;
    recorder.onSystemTrackStarted = [&](double) { ++reports; };
    QCoro::Task<> start = recorder.start(QStringLiteral("overtaken"), SystemCaptureScope());
    // The system capture is up and the start waits for the microphone's answer.
    ASSERT_TRUE(waitUntil([&] { return asked.load(); }));
    const std::optional<RecordingArtifacts> none = runSync(recorder.stop());
    EXPECT_FALSE(none);
    releaseAccess = true;
    EXPECT_THROW(runSync(std::move(start)), CancellationError);
    EXPECT_FALSE(recorder.isRecording());

    env.microphoneAccess = [] { return false; };
    AudioRecorder second(env);
    int denied = 0;
    second.onMicPermissionDenied = [&] { ++denied; };
    const auto artifacts = recordFor(second, QStringLiteral("again"), 1.0);
    ASSERT_TRUE(artifacts);
    EXPECT_EQ(denied, 1);
    EXPECT_FALSE(artifacts->micURL);
    EXPECT_FALSE(QFileInfo::exists(QDir(root.path()).filePath(QStringLiteral("again/mic.m4a"))));
    EXPECT_TRUE(artifacts->systemURL && QFileInfo::exists(*artifacts->systemURL));
    EXPECT_FALSE(runSync(second.stop()));   // a second stop answers nothing
}

// Folder names that would leave the recordings root are refused before anything is created.
TEST_F(Recording, RefusesFolderNamesOutsideTheRoot)
{
    AudioRecorder recorder(environment());
    for (const QString &name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../escape"),
                                QStringLiteral("a/b"), QStringLiteral("/tmp")})
        EXPECT_THROW(runSync(recorder.start(name, SystemCaptureScope())), RecordingFolder::InvalidName) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(root.path()).filePath(QStringLiteral("../escape"))));
    // A folder that is a link to elsewhere is not written through.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), QDir(root.path()).filePath(QStringLiteral("linked"))));
    EXPECT_THROW(runSync(recorder.start(QStringLiteral("linked"), SystemCaptureScope())), RecordingFolder::NotWritable);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    EXPECT_FALSE(recorder.isRecording());
}

// The test binary runs this in a child process that the parent kills.
TEST(RecordingChild, DISABLED_RecordUntilKilled)
{
    const QString folder = qEnvironmentVariable("SAYLOOM_CAPTURE_CHILD_ROOT");
    if (folder.isEmpty())
        GTEST_SKIP();
    AudioRecorder::Environment env;
    env.recordingsRoot = [folder] { return folder; };
    AudioRecorder recorder(env);
    runSync(recorder.start(QStringLiteral("killed"), SystemCaptureScope()));
    std::printf("RECORDING\n");
    std::fflush(stdout);
    runFor(120);
}

// `kill -9` of the recording process leaves tracks that decode up to their last fragment.
TEST_F(Recording, TracksOfAKilledProcessDecode)
{
    QProcess child;
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    childEnvironment.insert(QStringLiteral("SAYLOOM_CAPTURE_CHILD_ROOT"), root.path());
    child.setProcessEnvironment(childEnvironment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=RecordingChild.DISABLED_RecordUntilKilled"), QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(waitUntil([&] { return child.readAllStandardOutput().contains("RECORDING") || child.state() == QProcess::NotRunning; }));
    ASSERT_EQ(child.state(), QProcess::Running);
    runFor(7.5);
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    for (const QString &name : {QStringLiteral("killed/system.m4a"), QStringLiteral("killed/mic.m4a")}) {
        const auto track = decodeTrack(QDir(root.path()).filePath(name));
        ASSERT_TRUE(track) << name.toStdString();
        EXPECT_GE(track->seconds(), 4.9) << name.toStdString();
        EXPECT_LE(track->seconds(), 7.6) << name.toStdString();
    }
}

namespace {

// The level of one frequency in [from, to) seconds (Goertzel).
double toneLevel(const DecodedTrack &track, double frequency, double from, double to)
{
    const size_t begin = size_t(from * track.sampleRate);
    const size_t end = std::min(track.mono.size(), size_t(to * track.sampleRate));
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / track.sampleRate);
    double previous = 0, beforePrevious = 0;
    for (size_t i = begin; i < end; ++i) {
        const double current = track.mono[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return std::sqrt(std::max(0.0, power)) / double(std::max<size_t>(1, end - begin));
}

} // namespace

// An application the scope leaves out is not recorded; the other applications' streams are
// recorded one by one and mixed.
TEST_F(Recording, ExcludedApplicationsAreLeftOutOfTheSystemTrack)
{
    QProcess call, other, music;
    QProcess *players[] = {&call, &other, &music};
    const int frequencies[] = {440, 660, 1500};
    for (int i = 0; i < 3; ++i) {
        const QString tone = QDir(root.path()).filePath(QStringLiteral("tone%1.wav").arg(i));
        run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), tone, QStringLiteral("synth"),
                                    QStringLiteral("12"), QStringLiteral("sine"), QString::number(frequencies[i]), QStringLiteral("vol"),
                                    QStringLiteral("0.3")});
        players[i]->start(QStringLiteral("paplay"), {QStringLiteral("--device=sayloom-speakers"), tone});
        ASSERT_TRUE(players[i]->waitForStarted());
    }
    PulseClient server(QStringLiteral("probe"));
    ASSERT_TRUE(waitUntil([&] {
        int found = 0;
        for (const auto &input : server.sinkInputs())
            for (QProcess *player : players)
                found += input.processId == player->processId() ? 1 : 0;
        return found == 3;
    }));

    AudioRecorder recorder(environment());
    const QString musicKey = QStringLiteral("pid:") + QString::number(music.processId());
    const SystemCaptureScope scope(std::nullopt, {}, {musicKey}, {});
    runSync(recorder.start(QStringLiteral("scoped"), scope));
    EXPECT_EQ(recorder.systemFilterSummary(), QStringLiteral("весь дисплей, исключены: [pacat]"));
    runFor(3.0);
    const auto artifacts = runSync(recorder.stop());
    for (QProcess *player : players) {
        player->kill();
        player->waitForFinished();
    }
    ASSERT_TRUE(artifacts && artifacts->systemURL);
    const auto system = decodeTrack(*artifacts->systemURL);
    ASSERT_TRUE(system);
    EXPECT_NEAR(system->seconds(), artifacts->duration, 0.05);
    const double call440 = toneLevel(*system, 440, 1.0, 2.5);
    const double other660 = toneLevel(*system, 660, 1.0, 2.5);
    const double music1500 = toneLevel(*system, 1500, 1.0, 2.5);
    EXPECT_GT(call440, 0.02);
    EXPECT_GT(other660, 0.02);
    EXPECT_LT(music1500, call440 / 100) << call440 << " " << music1500;
}

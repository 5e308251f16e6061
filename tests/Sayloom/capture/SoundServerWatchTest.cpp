#include "CaptureTestSupport.h"
#include "CpuLoad.h"
#include "TrackProbe.h"
#include "TestSupport.h"

#include "capture/AudioOutputRouteMonitor.h"
#include "capture/MicListenerRegistry.h"
#include "capture/MicrophoneCapturer.h"
#include "capture/MicrophoneUsers.h"
#include "capture/PulseClient.h"
#include "capture/SystemAudioCapturer.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

// Wall clock moved by the test; the host clock stays real so that sample times stay true.
class SteppedClock : public CaptureClock {
public:
    Date now() const override
    {
        std::lock_guard guard(m_mutex);
        return m_now;
    }
    double hostSeconds() const override { return CaptureClock::monotonicSeconds(); }
    void advance(double seconds)
    {
        std::lock_guard guard(m_mutex);
        m_now = m_now.addingSeconds(seconds);
    }

private:
    mutable std::mutex m_mutex;
    Date m_now = Date(1'800'000'000);
};

class SoundServerWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!insideSoundServer())
            GTEST_SKIP() << "runs inside scripts/test-environment";
    }
    QTemporaryDir folder;
    LifecycleLines lifecycle;
};

void suspendMicrophone(bool suspended)
{
    run(QStringLiteral("pactl"), {QStringLiteral("suspend-source"), QStringLiteral("sayloom-microphone"),
                                  suspended ? QStringLiteral("1") : QStringLiteral("0")});
}

} // namespace

// A recording client started with a chosen name shows up as a microphone user with its process;
// the registry remembers it under its program and filters it once excluded.
TEST_F(SoundServerWatch, ARecordingProcessIsAMicrophoneUser)
{
    // parec is pacat under another name; the server names the program by its binary.
    QProcess parec;
    parec.setStandardOutputFile(QProcess::nullDevice());
    // parec is pacat under another name; the server names the program by its binary.
    parec.start(QStringLiteral("parec"), {QStringLiteral("--property=application.name=Созвон Тест"),
                                          QStringLiteral("--device=sayloom-microphone")});
    ASSERT_TRUE(parec.waitForStarted());
    PulseClient client(QStringLiteral("probe"));
    std::vector<MicrophoneUser> users;
    ASSERT_TRUE(waitUntil([&] {
        users = MicrophoneUsers::list(client);
        return std::any_of(users.begin(), users.end(), [&](const MicrophoneUser &u) { return u.processId == parec.processId(); });
    }));
    const auto user = *std::find_if(users.begin(), users.end(), [&](const MicrophoneUser &u) { return u.processId == parec.processId(); });
    EXPECT_EQ(user.binary, QStringLiteral("pacat"));
    EXPECT_EQ(user.applicationName, QStringLiteral("Созвон Тест"));
    EXPECT_EQ(user.holderKey(), QStringLiteral("pacat"));
    // Our own streams and the server's module streams are not users.
    for (const MicrophoneUser &other : users)
        EXPECT_NE(other.processId, QCoreApplication::applicationPid());

    // Resolved live against the server, by program and by process.
    const std::optional<CallApp> live = MicrophoneUsers::liveResolver()(QStringLiteral("pid:") + QString::number(parec.processId()));
    ASSERT_TRUE(live);
    EXPECT_EQ(live->name, QStringLiteral("Созвон Тест"));
    EXPECT_EQ(live->bundleID, QStringLiteral("pacat"));
    EXPECT_FALSE(MicrophoneUsers::liveResolver()(QStringLiteral("pid:1")));

    auto store = std::make_shared<InMemoryMicListenerStore>();
    MicListenerRegistry registry(store, MicrophoneUsers::resolverFor(users));
    int exclusions = 0;
    QObject::connect(&registry, &MicListenerRegistry::exclusionsChanged, [&] { ++exclusions; });
    const std::set<QString> holders = MicrophoneUsers::holderKeys(users);
    const std::set<QString> pidHolder{QStringLiteral("pid:") + QString::number(parec.processId())};
    registry.noteHolders(holders);
    ASSERT_EQ(registry.listeners().size(), holders.size());
    const MicListener &listener = registry.listeners().front();
    EXPECT_EQ(listener.key, QStringLiteral("pacat"));
    EXPECT_EQ(listener.name, QStringLiteral("Созвон Тест"));
    EXPECT_TRUE(listener.isStable);
    EXPECT_EQ(registry.removingIgnored(holders), holders);

    registry.setIgnored(QStringLiteral("pacat"), true);
    EXPECT_EQ(exclusions, 1);
    EXPECT_TRUE(registry.removingIgnored(holders).empty());
    // The same process named by its id resolves to the excluded program.
    EXPECT_TRUE(registry.removingIgnored(pidHolder).empty());
    EXPECT_EQ(store->stringList(MicListenerRegistry::ignoredKey), QStringList{QStringLiteral("pacat")});
    parec.kill();
    parec.waitForFinished();
}

// The route monitor logs the outputs, sees the default output change and calls back; after its
// stop nothing more happens.
TEST_F(SoundServerWatch, TheRouteMonitorSeesADefaultOutputChange)
{
    std::atomic<int> changes{0};
    auto monitor = std::make_unique<AudioOutputRouteMonitor>();
    monitor->onDefaultOutputChanged = [&] { ++changes; };
    monitor->start();
    ASSERT_TRUE(lifecycle.contains(QStringLiteral("вывод звука: Speakers; устройства вывода: ")));
    const QString module = run(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                                         QStringLiteral("sink_name=sayloom-headphones"),
                                                         QStringLiteral("sink_properties=device.description=Headphones")})
                               .trimmed();
    run(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("sayloom-headphones")});
    const bool changed = waitUntil([&] { return changes.load() == 1; });
    run(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("sayloom-speakers")});
    EXPECT_TRUE(changed);
    EXPECT_TRUE(waitUntil([&] { return changes.load() == 2; }));
    EXPECT_TRUE(lifecycle.contains(QStringLiteral("вывод звука сменился: Speakers → Headphones")))
        << lifecycle.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lifecycle.contains(QStringLiteral("устройства вывода: + Headphones")));
    monitor->stop();
    run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
    runFor(0.3);
    EXPECT_EQ(changes.load(), 2);
    EXPECT_FALSE(lifecycle.contains(QStringLiteral("− Headphones")));
}

// The microphone watchdog on a stepped clock: a silent input is re-armed at every failed check
// after the start's grace, reported once at the fourth, and its return is reported once.
TEST_F(SoundServerWatch, TheMicrophoneWatchdogReportsASilentInputOnceAndItsReturn)
{
    auto clock = std::make_shared<SteppedClock>();
    MicrophoneCapturer::Environment environment;
    environment.clock = clock;
    environment.automaticWatchdog = false;
    auto mic = MicrophoneCapturer::create(folder.filePath(QStringLiteral("mic.m4a")), environment);
    int failed = 0;
    int recovered = 0;
    mic->onCaptureFailed = [&] { ++failed; };
    mic->onCaptureRecovered = [&] { ++recovered; };
    mic->start(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return mic->timelineEnd() > clock->hostSeconds() - 0.5; }));
    suspendMicrophone(true);
    runFor(0.2);
    mic->waitForQueues();

    clock->advance(2);
    mic->runWatchdogCheck();   // within the grace after the start
    EXPECT_EQ(mic->staleTicks(), 0);
    for (int check = 1; check <= 3; ++check) {
        clock->advance(2);
        mic->runWatchdogCheck();
        mic->waitForQueues();
        EXPECT_EQ(mic->staleTicks(), check);
    }
    runFor(0.1);
    EXPECT_EQ(failed, 0);
    clock->advance(2);
    mic->runWatchdogCheck();
    clock->advance(2);
    mic->runWatchdogCheck();
    EXPECT_TRUE(waitUntil([&] { return failed == 1; }));
    runFor(0.1);
    EXPECT_EQ(failed, 1);

    const std::optional<double> before = mic->timelineEnd();
    suspendMicrophone(false);
    ASSERT_TRUE(waitUntil([&] { return mic->timelineEnd() > before; }));
    clock->advance(1);
    mic->runWatchdogCheck();
    EXPECT_TRUE(waitUntil([&] { return recovered == 1; }));
    EXPECT_EQ(lifecycle.count(QStringLiteral("микрофон снова пишет")), 1);
    EXPECT_EQ(mic->staleTicks(), 0);
    mic->stop();
}

// The silence watch on a stepped clock: a live stream of digital silence is replaced after 60 s,
// then after 120 s more, each swap without a gap; sound coming back is logged once.
TEST_F(SoundServerWatch, TheSilenceWatchSwapsASilentStreamWithGrowingPauses)
{
    auto clock = std::make_shared<SteppedClock>();
    SystemAudioCapturer::Environment environment;
    environment.clock = clock;
    environment.automaticSilenceWatch = false;
    auto capturer = SystemAudioCapturer::create(folder.filePath(QStringLiteral("system.m4a")), SystemCaptureScope(), environment);
    capturer->start();
    const uint32_t first = capturer->liveStreamIndex();
    ASSERT_NE(first, PA_INVALID_INDEX);

    clock->advance(59);
    capturer->runSilenceCheck();
    runFor(0.2);
    EXPECT_EQ(capturer->liveStreamIndex(), first);
    clock->advance(2);
    capturer->runSilenceCheck();
    ASSERT_TRUE(waitUntil([&] { return lifecycle.contains(QStringLiteral("новый поток подхватил запись без паузы")); }));
    EXPECT_TRUE(lifecycle.contains(QStringLiteral("системная: тишина 61 с при живом захвате [")));
    const uint32_t second = capturer->liveStreamIndex();
    EXPECT_NE(second, first);

    clock->advance(119);
    capturer->runSilenceCheck();
    runFor(0.2);
    EXPECT_EQ(capturer->liveStreamIndex(), second);
    clock->advance(2);
    capturer->runSilenceCheck();
    ASSERT_TRUE(waitUntil([&] { return lifecycle.count(QStringLiteral("новый поток подхватил запись без паузы")) == 2; }));
    EXPECT_TRUE(lifecycle.contains(QStringLiteral("(2-й раз подряд)")));

    // Sound again: one line, and the pauses start over.
    const QString tone = folder.filePath(QStringLiteral("tone.wav"));
    run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), tone,
                                QStringLiteral("synth"), QStringLiteral("3"), QStringLiteral("sine"), QStringLiteral("440")});
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=sayloom-speakers"), tone});
    EXPECT_TRUE(waitUntil([&] {
        clock->advance(0.25);
        runFor(0.05);
        return lifecycle.contains(QStringLiteral("системная: звук вернулся через"));
    }));
    player.waitForFinished();
    capturer->stop();
    EXPECT_EQ(lifecycle.count(QStringLiteral("системная: звук вернулся через")), 1);
    EXPECT_EQ(capturer->outageSeconds(), 0);
}

// A change of the default output followed by no sound re-arms once, 5 s after the change.
TEST_F(SoundServerWatch, TheSilenceWatchRearmsAfterAnOutputChangeWithoutSound)
{
    auto clock = std::make_shared<SteppedClock>();
    SystemAudioCapturer::Environment environment;
    environment.clock = clock;
    environment.automaticSilenceWatch = false;
    auto capturer = SystemAudioCapturer::create(folder.filePath(QStringLiteral("system.m4a")), SystemCaptureScope(), environment);
    capturer->start();
    clock->advance(10);
    capturer->noteOutputRouteChanged();
    clock->advance(4);
    capturer->runSilenceCheck();
    runFor(0.2);
    EXPECT_FALSE(lifecycle.contains(QStringLiteral("вывод звука сменился")));
    clock->advance(2);
    capturer->runSilenceCheck();
    EXPECT_TRUE(waitUntil([&] { return lifecycle.contains(QStringLiteral("новый поток подхватил запись без паузы")); }));
    EXPECT_TRUE(lifecycle.contains(QStringLiteral("системная: вывод звука сменился 6 с назад, звука после смены нет")));
    clock->advance(6);
    capturer->runSilenceCheck();
    runFor(0.3);
    EXPECT_EQ(lifecycle.count(QStringLiteral("новый поток подхватил запись без паузы")), 1);
    capturer->stop();
}

namespace {
std::vector<float> chunkOf(double seconds, int rate, int channels)
{
    std::vector<float> samples(size_t(std::llround(seconds * rate)) * size_t(channels));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * float(std::sin(double(i / size_t(channels)) * 2 * M_PI * 440 / rate));
    return samples;
}
} // namespace

// The microphone track begins exactly at the alignment moment and fills a long stall with
// silence, 10 s at a time, reported once with its whole length.
TEST_F(SoundServerWatch, TheMicrophoneTrackIsAlignedAndALongStallFilled)
{
    CpuLoad load(CpuLoad::kBusyComputer);
    suspendMicrophone(true);   // only the chunks below reach the track
    MicrophoneCapturer::Environment environment;
    environment.automaticWatchdog = false;
    const QString path = folder.filePath(QStringLiteral("mic.m4a"));
    auto mic = MicrophoneCapturer::create(path, environment);
    const double alignment = CaptureClock::monotonicSeconds() + 0.5;
    mic->start(alignment);
    PulseClient server(QStringLiteral("probe"));
    const auto source = server.sourceNamed(QStringLiteral("sayloom-microphone"));
    ASSERT_TRUE(source);
    const int rate = source->sampleRate;
    const int channels = source->channels;

    auto feed = [&](double start, double seconds) {
        const std::vector<float> samples = chunkOf(seconds, rate, channels);
        mic->acceptSamples(samples.data(), samples.size() / size_t(channels), start);
    };
    feed(alignment - 2.0, 1.0);   // entirely before the track: dropped
    feed(alignment - 0.3, 1.0);   // its first 0.3 s dropped: the track starts at the alignment
    feed(alignment + 0.7, 0.05);
    feed(alignment + 0.83, 0.1);  // a gap of 0.08 s: not filled
    const double afterStall = alignment + 0.93 + 25.0;
    feed(afterStall, 0.1);        // 10 s of silence before it
    feed(afterStall + 0.1, 0.1);  // 10 s more
    feed(afterStall + 0.2, 0.1);  // the last 5 s: the hole is closed
    mic->waitForQueues();
    mic->stop();
    suspendMicrophone(false);

    EXPECT_EQ(lifecycle.count(QStringLiteral("микрофон: дыра 25.0 с дополнена тишиной")), 1)
        << lifecycle.lines().join(QLatin1Char('\n')).toStdString();
    const auto track = decodeTrack(path);
    ASSERT_TRUE(track);
    // 0.7 + 0.05 + 0.1 written, 25 s of silence, 0.3 written; the 0.08 s gap is not filled.
    EXPECT_NEAR(track->seconds(), 0.85 + 25.0 + 0.3, 0.03);
    EXPECT_GT(track->rms(0.05, 0.65), 0.05);
    // The buffers after the stall follow each 10 s step of silence.
    EXPECT_LT(track->rms(1.5, 10.5), 0.001);
    EXPECT_GT(track->rms(10.8, 10.95), 0.05);
}

// The system track's gap filling: the stretch from arming to the first buffer is silence, a short
// hole is left, a long one is filled as far as the wall clock allows and the track then jumps.
TEST_F(SoundServerWatch, TheSystemTrackFillsGapsAsFarAsTheWallClockAllows)
{
    run(QStringLiteral("pactl"), {QStringLiteral("suspend-sink"), QStringLiteral("sayloom-speakers"), QStringLiteral("1")});
    auto clock = std::make_shared<SteppedClock>();
    SystemAudioCapturer::Environment environment;
    environment.clock = clock;
    environment.automaticSilenceWatch = false;
    const QString path = folder.filePath(QStringLiteral("system.m4a"));
    auto capturer = SystemAudioCapturer::create(path, SystemCaptureScope(), environment);
    capturer->start();
    const double armed = *capturer->trackStartHost();
    auto feed = [&](double start, double seconds) {
        const std::vector<float> samples = chunkOf(seconds, 48000, 2);
        capturer->acceptLiveSamples(samples.data(), samples.size() / 2, start);
        capturer->waitForSamples();
    };
    clock->advance(0.3);
    feed(armed + 0.3, 1.0);    // 0.3 s of silence first
    clock->advance(1.0);
    feed(armed + 1.7, 1.0);    // a hole of 0.4 s: left as it is
    clock->advance(2.0);
    feed(armed + 12.7, 1.0);   // a hole of 10 s after 2 s of wall time: 6 s filled, then the jump
    capturer->stop();
    run(QStringLiteral("pactl"), {QStringLiteral("suspend-sink"), QStringLiteral("sayloom-speakers"), QStringLiteral("0")});

    const auto track = decodeTrack(path);
    ASSERT_TRUE(track);
    EXPECT_NEAR(track->seconds(), 0.3 + 1.0 + 1.0 + 6.0 + 1.0, 0.03);
    EXPECT_LT(track->rms(0.0, 0.25), 0.001);
    EXPECT_GT(track->rms(0.35, 1.25), 0.05);
    EXPECT_GT(track->rms(1.35, 2.25), 0.05);   // directly after the first buffer
    EXPECT_LT(track->rms(2.4, 8.2), 0.001);
    EXPECT_GT(track->rms(8.35, 9.25), 0.05);
}

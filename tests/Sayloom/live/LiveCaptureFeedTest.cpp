#include "CaptureTestSupport.h"
#include "ProgramProcess.h"
#include "TestSupport.h"
#include "capture/AudioRecorder.h"
#include "live/LiveAudioIntake.h"
#include "live/LiveSinkSlot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

// The RMS of the queued audio whose time lies in [from, to).
double rms(const std::vector<LiveAudioIntake::Chunk> &chunks, double from, double to)
{
    double sum = 0;
    double count = 0;
    for (const LiveAudioIntake::Chunk &chunk : chunks) {
        for (size_t i = 0; i < chunk.samples.size(); ++i) {
            const double t = chunk.time + double(i) / chunk.sampleRate;
            if (t >= from && t < to) {
                sum += double(chunk.samples[i]) * chunk.samples[i];
                count += 1;
            }
        }
    }
    return count > 0 ? std::sqrt(sum / count) : -1;
}

double queuedSeconds(const std::vector<LiveAudioIntake::Chunk> &chunks)
{
    double total = 0;
    for (const LiveAudioIntake::Chunk &chunk : chunks)
        total += chunk.duration();
    return total;
}

} // namespace

// A call recorded on the sound server reaches the live intake through the recording's slot, both
// tracks on one time axis; the replay then runs over the recorded tracks.
TEST(LiveCapture, TheRecorderFeedsTheSlotAndTheReplayRunsOverItsTracks)
{
    if (!insideSoundServer())
        GTEST_SKIP() << "runs inside scripts/test-environment";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString systemSpeech = speak(root.path(), u"system.wav"_s, u"Говорит собеседник, раз, два, три"_s);
    const QString micSpeech = speak(root.path(), u"mic.wav"_s, u"Говорю я сам, четыре, пять, шесть"_s);

    AudioRecorder::Environment environment;
    const QString path = root.path();
    environment.recordingsRoot = [path] { return path; };
    AudioRecorder recorder(environment);
    std::atomic<double> reported{0};
    recorder.onSystemTrackStarted = [&](double host) { reported.store(host); };
    auto slot = std::make_shared<LiveSinkSlot>();
    auto intake = std::make_shared<LiveAudioIntake>();
    slot->attach(intake);
    recorder.liveSink = slot;

    runSync(recorder.start(u"call"_s, SystemCaptureScope()));
    const double begun = monotonicNow();
    runFor(1.0);
    QProcess systemPlayer;
    systemPlayer.start(u"paplay"_s, {u"--device=sayloom-speakers"_s, systemSpeech});
    waitUntil([&] { return monotonicNow() - begun >= 5.5; }, std::chrono::seconds(20));
    QProcess micPlayer;
    micPlayer.start(u"paplay"_s, {u"--device=sayloom-microphone-feed"_s, micSpeech});
    waitUntil([&] { return monotonicNow() - begun >= 10.0; }, std::chrono::seconds(20));
    const std::optional<RecordingArtifacts> artifacts = runSync(recorder.stop());
    systemPlayer.waitForFinished();
    micPlayer.waitForFinished();
    ASSERT_TRUE(artifacts && artifacts->systemURL && artifacts->micURL);

    ASSERT_TRUE(intake->timeOrigin());
    EXPECT_EQ(*intake->timeOrigin(), reported.load());
    EXPECT_EQ(slot->timeOrigin(), intake->timeOrigin());
    const LiveAudioIntake::Queues queues = intake->take();
    ASSERT_FALSE(queues.system.empty());
    ASSERT_FALSE(queues.mic.empty());
    EXPECT_EQ(queues.system.front().sampleRate, 48000);
    // Captured audio only: the silence the capture writes into holes of a track is not handed on.
    EXPECT_GT(queuedSeconds(queues.system), 5.0);
    EXPECT_GT(queuedSeconds(queues.mic), 5.0);
    EXPECT_LE(queuedSeconds(queues.system), artifacts->duration + 0.1);
    // The far side speaks from about 1 s, the owner from about 5.5 s, each on its own track.
    EXPECT_GT(rms(queues.system, 1.2, 3.5), 0.01);
    EXPECT_LT(rms(queues.system, 5.8, 8.5), 0.0005);
    EXPECT_GT(rms(queues.mic, 5.8, 8.0), 0.01);
    EXPECT_LT(rms(queues.mic, 1.2, 3.5), 0.0005);
    EXPECT_EQ(intake->dropped(), 0.0);

    // The replay over the recorded tracks, with a cue journal that starts at the recording's origin.
    Sandbox sandbox;
    ASSERT_TRUE(placeFile(testModelPath(u"tiny-parakeet.bin"_s),
                          sandbox.dataHome() + u"/Sayloom/Models/parakeet/parakeet-ultra/ggml-model.bin"_s));
    const QString cues = writeTestFile(
        sandbox.path(u"call-cues.jsonl"_s),
        QStringLiteral("{\"host\":%1,\"kind\":\"t0\",\"version\":1}\n"
                       "{\"host\":%2,\"kind\":\"cue\",\"session\":\"s\",\"tiles\":[{\"active\":true,\"dominant\":true,"
                       "\"key\":\"a\",\"name\":\"Анна\"}]}\n")
            .arg(reported.load(), 0, 'f', 6)
            .arg(reported.load() + 1.0, 0, 'f', 6)
            .toUtf8());
    const RunResult result = runProgram(sandbox, {u"--live-sim"_s, *artifacts->systemURL, u"--mic-track"_s,
                                                  *artifacts->micURL, u"--cues"_s, cues});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardOutput.contains(u"\n— Сводка —\nЗвук: "_s)) << result.standardOutput.toStdString();
    EXPECT_TRUE(result.standardError.contains(u"Модель Parakeet Ultra загружена за "_s));
}

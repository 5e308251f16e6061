// A long two-track recording on the sound server, with one sound (a click train over noise)
// playing into the system output and the microphone at once: the recorder's CPU time per second of
// recording, its resident memory over time, and per track the recorded length minus the wall
// length, the seconds of silence it gained although nothing stalled, and how far the clicks of the
// two tracks lie apart. With --load=N, N CPU-bound processes run beside it (a busy computer).
// Run inside scripts/test-environment:
//   scripts/test-environment build/bench/bench_capture [--seconds=600] [--load=8]
#include "audio/AudioFileReader.h"
#include "capture/AudioRecorder.h"
#include "capture/CaptureClock.h"
#include "capture/RecordingLifecycleLog.h"

#include "../../tests/Sayloom/capture/ClickTrain.h"
#include "../../tests/common/CpuLoad.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

using namespace sayloom;

namespace {

double recordingSeconds = 600;
int busyProcesses = 0;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void runEventLoopFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

template <class T>
T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    QEventLoop loop;
    auto driver = [&]() -> QCoro::Task<> {
        result = co_await task;
        loop.quit();
    };
    auto running = driver();
    if (!result)
        loop.exec();
    return *result;
}

void awaitVoid(QCoro::Task<> task)
{
    bool done = false;
    QEventLoop loop;
    auto driver = [&]() -> QCoro::Task<> {
        co_await task;
        done = true;
        loop.quit();
    };
    auto running = driver();
    if (!done)
        loop.exec();
}

// Whether the 10 ms window at `at` is digital silence (below -80 dB).
bool silentWindow(const std::vector<float> &mono, size_t at, size_t window)
{
    double sum = 0;
    for (size_t i = at; i < at + window; ++i)
        sum += double(mono[i]) * mono[i];
    return std::sqrt(sum / double(window)) < 1e-4;
}

// The first moment (a 10 ms window above -80 dB) at which a track holds sound; its length when
// it holds none.
size_t firstSound(const std::vector<float> &mono, int sampleRate)
{
    const auto window = size_t(sampleRate / 100);
    for (size_t at = 0; at + window <= mono.size(); at += window)
        if (!silentWindow(mono, at, window))
            return at;
    return mono.size();
}

// Seconds of digital silence (10 ms windows below -80 dB) in a track that should hold noise
// throughout, from `from` (a sample index) to its last 100 ms. Each silent stretch goes to the
// standard error with its place in the track, so a hole can be told from a late start of the player.
double silentSeconds(const std::vector<float> &mono, int sampleRate, size_t from, const char *track)
{
    const auto window = size_t(sampleRate / 100);
    double silent = 0;
    const size_t end = mono.size() > size_t(sampleRate / 10) ? mono.size() - size_t(sampleRate / 10) : 0;
    std::optional<size_t> stretchStart;
    const auto closeStretch = [&](size_t at) {
        if (stretchStart)
            std::fprintf(stderr, "  %s track: silent from %.2f s for %.2f s\n", track, double(*stretchStart) / sampleRate,
                         double(at - *stretchStart) / sampleRate);
        stretchStart.reset();
    };
    size_t at = from;
    for (; at + window <= end; at += window) {
        if (silentWindow(mono, at, window)) {
            silent += double(window) / sampleRate;
            if (!stretchStart)
                stretchStart = at;
        } else {
            closeStretch(at);
        }
    }
    closeStretch(at);
    return silent;
}

// Waits until the sound server plays the player's stream (its sink input is there and not corked),
// so the recording does not begin before the sound does. False after 60 s without it.
bool waitUntilPlaying(qint64 processId)
{
    const QString owner = QStringLiteral("application.process.id = \"%1\"").arg(processId);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        if (pactl.waitForFinished(10000)) {
            const QStringList inputs = QString::fromUtf8(pactl.readAllStandardOutput()).split(QStringLiteral("Sink Input #"));
            for (const QString &input : inputs)
                if (input.contains(owner) && input.contains(QStringLiteral("Corked: no")))
                    return true;
        }
        runEventLoopFor(0.05);
    }
    return false;
}

void printFigure(const char *figure, double ours, const char *unit, const char *target, bool holds)
{
    std::printf("BENCH_FIGURE {\"benchmark\":\"capture\",\"figure\":\"%s\",\"input\":\"%.0f s recording, %d busy processes\","
                "\"threads\":1,\"ours\":%.3f,\"peer\":null,\"unit\":\"%s\",\"ratio\":null,\"target\":\"%s\",\"holds\":%s}\n",
                figure, recordingSeconds, busyProcesses, ours, unit, target, holds ? "true" : "false");
    std::fflush(stdout);
}

void TwoTrackRecording(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir root;
        AudioRecorder::Environment environment;
        const QString path = root.path();
        environment.recordingsRoot = [path] { return path; };
        // Both sides hear one and the same stream: the clicks play into the speakers and the
        // microphone is the speakers' monitor, so any offset between the tracks is the recorder's.
        environment.settings = [] {
            CaptureSettings settings;
            settings.microphoneSource = QStringLiteral("sayloom-speakers.monitor");
            return settings;
        };
        std::mutex linesMutex;
        double reportedHoles = 0;
        RecordingLifecycleLog::setWriter([&](const QString &line) {
            std::lock_guard guard(linesMutex);
            std::fprintf(stderr, "  lifecycle: %s\n", qPrintable(line));
            if (line.contains(QStringLiteral("дыра")))
                reportedHoles += 1;
        });
        const QString clicks = QDir(path).filePath(QStringLiteral("clicks.wav"));
        sayloom::testing::writeClickTrain(clicks, recordingSeconds + 20, 0.75, 0.05);
        sayloom::testing::CpuLoad load(busyProcesses);
        if (busyProcesses > 0 && load.running() != busyProcesses)
            std::fprintf(stderr, "bench_capture: the load runs only inside scripts/test-environment\n");

        AudioRecorder recorder(environment);
        QProcess clickPlayer;
        clickPlayer.start(QStringLiteral("paplay"), {QStringLiteral("--device=sayloom-speakers"), clicks});
        if (!clickPlayer.waitForStarted() || !waitUntilPlaying(clickPlayer.processId()))
            std::fprintf(stderr, "bench_capture: the click player did not start playing\n");

        awaitVoid(recorder.start(QStringLiteral("bench"), SystemCaptureScope()));
        runEventLoopFor(5);   // past the start: threads, encoders and buffers are in place
        const double cpuStart = cpuSeconds();
        const double wallStart = CaptureClock::monotonicSeconds();
        const double memoryStart = residentMegabytes();
        double memoryPeak = memoryStart;
        std::vector<double> samples;
        const int steps = std::max(1, int(recordingSeconds / 60));
        for (int step = 0; step < steps; ++step) {
            runEventLoopFor(recordingSeconds / steps);
            const double memory = residentMegabytes();
            memoryPeak = std::max(memoryPeak, memory);
            samples.push_back(memory);
            std::fprintf(stderr, "  %5.0f s: CPU %.2f %% of one core, resident %.1f MB\n",
                         CaptureClock::monotonicSeconds() - wallStart,
                         100.0 * (cpuSeconds() - cpuStart) / (CaptureClock::monotonicSeconds() - wallStart), memory);
        }
        const double cpu = cpuSeconds() - cpuStart;
        const double wall = CaptureClock::monotonicSeconds() - wallStart;
        const auto artifacts = await(recorder.stop());
        clickPlayer.kill();
        clickPlayer.waitForFinished();
        RecordingLifecycleLog::setWriter({});

        if (artifacts && artifacts->micURL && artifacts->systemURL) {
            const int rate = AudioFileReader::sampleRate;
            const std::vector<float> systemTrack = AudioFileReader::readMonoSamples(*artifacts->systemURL);
            const std::vector<float> micTrack = AudioFileReader::readMonoSamples(*artifacts->micURL);
            const double systemError = (double(systemTrack.size()) / rate - artifacts->duration) * 1000;
            const double micError = (double(micTrack.size()) / rate - artifacts->duration) * 1000;
            // A track ends on a whole AAC frame (1024 samples), so up to one frame of padding
            // is rounding, not error.
            const double systemFrameMs = 1024.0 * 1000 / 48000;
            const double micFrameMs = 1024.0 * 1000 / 44100;
            printFigure("system track: recorded minus wall length", systemError, "ms",
                        "-20 ms < x < 20 ms per 10 min + the last AAC frame (21.3 ms)", systemError > -20 && systemError < 20 + systemFrameMs);
            printFigure("microphone track: recorded minus wall length", micError, "ms",
                        "-20 ms < x < 20 ms per 10 min + the last AAC frame (23.2 ms at 44.1 kHz)", micError > -20 && micError < 20 + micFrameMs);
            // Both tracks hear one stream, so silence counts from the first second on, or from the
            // first sound on either track when the sound reached the server later than that: before
            // it the player had not begun (its stream may be there and uncorked while the sink is
            // still waking up on a busy machine), after it silence on either track is a hole.
            const size_t sound = std::min(firstSound(systemTrack, rate), firstSound(micTrack, rate));
            const auto from = std::max(size_t(rate), sound);
            std::fprintf(stderr, "  first sound at %.2f s; holes counted from %.2f s\n", double(sound) / rate, double(from) / rate);
            const double systemSilence = silentSeconds(systemTrack, rate, from, "system");
            const double micSilence = silentSeconds(micTrack, rate, from, "microphone");
            printFigure("system track: invented holes", systemSilence, "s", "0 s", systemSilence == 0);
            printFigure("microphone track: invented holes", micSilence, "s", "0 s", micSilence == 0);
            const double seconds = double(std::min(systemTrack.size(), micTrack.size())) / rate;
            const std::vector<double> systemClicks = sayloom::testing::clickTimes(systemTrack, rate);
            const std::vector<double> micClicks = sayloom::testing::clickTimes(micTrack, rate);
            const double offset = sayloom::testing::largestClickOffset(systemClicks, micClicks, seconds);
            std::fprintf(stderr, "  clicks: %zu on the system track, %zu on the microphone track; microphone minus system (ms):",
                         systemClicks.size(), micClicks.size());
            for (size_t i = 0; i < std::min(systemClicks.size(), micClicks.size()); i += std::max<size_t>(1, systemClicks.size() / 20))
                std::fprintf(stderr, " %.1f", (micClicks[i] - systemClicks[i]) * 1000);
            std::fprintf(stderr, "\n");
            const double offsetMs = offset < 0 ? 1e9 : offset * 1000;
            printFigure("click alignment: largest offset between the tracks", offsetMs, "ms", "<= 10 ms", offset >= 0 && offsetMs <= 10);
            std::fprintf(stderr, "  duration %.3f s, hole lines in the lifecycle log: %.0f\n", artifacts->duration, reportedHoles);
        }
        printFigure("recorder CPU", 100.0 * cpu / wall, "% of one core", "< 3 %", 100.0 * cpu / wall < 3);

        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
        state.counters["resident_mb_start"] = memoryStart;
        state.counters["resident_mb_end"] = samples.back();
        state.counters["resident_mb_peak"] = memoryPeak;
        state.counters["recorded_seconds"] = artifacts ? artifacts->duration : 0;
        state.counters["cores"] = double(sysconf(_SC_NPROCESSORS_ONLN));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            recordingSeconds = std::atof(argv[i] + 10);
        else if (std::strncmp(argv[i], "--load=", 7) == 0)
            busyProcesses = std::atoi(argv[i] + 7);
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr, "bench_capture runs inside scripts/test-environment (it needs the test sound server)\n");
        return 1;
    }
    benchmark::RegisterBenchmark("TwoTrackRecording", TwoTrackRecording)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

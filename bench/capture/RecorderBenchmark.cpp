// A long two-track recording on the sound server, with noise playing into the system output and
// the microphone: the recorder's CPU time per second of recording and its resident memory over
// time. Run inside scripts/test-environment:
//   scripts/test-environment build/bench/bench_capture [--seconds=600]
#include "capture/AudioRecorder.h"
#include "capture/CaptureClock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

using namespace sayloom;

namespace {

double recordingSeconds = 600;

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

QProcess *noiseInto(const QString &sink)
{
    auto *player = new QProcess;
    player->setStandardInputFile(QStringLiteral("/dev/urandom"));
    player->start(QStringLiteral("pacat"), {QStringLiteral("--device=") + sink, QStringLiteral("--format=s16le"),
                                            QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"),
                                            QStringLiteral("--volume=8000"), QStringLiteral("--raw")});
    player->waitForStarted();
    return player;
}

void TwoTrackRecording(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir root;
        AudioRecorder::Environment environment;
        const QString path = root.path();
        environment.recordingsRoot = [path] { return path; };
        AudioRecorder recorder(environment);
        std::unique_ptr<QProcess> system(noiseInto(QStringLiteral("sayloom-speakers")));
        std::unique_ptr<QProcess> mic(noiseInto(QStringLiteral("sayloom-microphone-feed")));
        runEventLoopFor(1);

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
        system->kill();
        mic->kill();
        system->waitForFinished();
        mic->waitForFinished();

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

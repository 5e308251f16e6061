// Speed of the Nemotron diarizer's streaming pass (log-mel, projection, 10.24-s chunks with their
// look-ahead, speaker cache and FIFO) on a model of the published sizes with random weights, Q8_0
// and F32, against PyTorch running the same network and loop (scripts/models/nemotron_network.py,
// single precision) on the same weights, audio and threads. Figures are real-time factors.
//
// Needs Debian's python3-torch and python3-numpy (scripts/bench installs them). Environment:
// SAYLOOM_BENCH_MINUTES (60), SAYLOOM_BENCH_THREADS (4), SAYLOOM_BENCH_DIR (where the model
// folders and audio are kept). The folder's model-q8 is also a weights folder the program accepts
// (its head makes slot 0 speak everywhere).
#include "diarization/NemotronNetwork.h"
#include "diarization/NemotronStreamingDiarizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>

#include "common/BenchFigure.h"
#include "common/SpeechAudio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace sayloom;

namespace {

const QString sourceRoot = QStringLiteral(SAYLOOM_SOURCE_DIR);

struct Setup {
    QString folder;
    int threads = 4;
    int minutes = 60;
    std::vector<float> audio;
    QString rawFile;
    double seconds() const { return static_cast<double>(audio.size()) / 16000.0; }
    QString path(const QString &name) const { return QDir(folder).filePath(name); }
};

Setup *setup = nullptr;

bool prepare()
{
    setup->threads = bench::environmentNumber("SAYLOOM_BENCH_THREADS", 4);
    setup->minutes = bench::environmentNumber("SAYLOOM_BENCH_MINUTES", 60);
    const QByteArray folder = qgetenv("SAYLOOM_BENCH_DIR");
    setup->folder = folder.isEmpty() ? QDir::current().filePath(QStringLiteral("bench-nemotron")) : QString::fromLocal8Bit(folder);
    QDir().mkpath(setup->folder);
    if (!QFile::exists(setup->path(QStringLiteral("model-f32/ggml-model.bin")))) {
        std::fprintf(stderr, "making the random-weight model of the published sizes...\n");
        if (!bench::runProgram(QStringLiteral("/usr/bin/python3"),
                               {sourceRoot + QStringLiteral("/scripts/models/make_nemotron_fixtures.py"), setup->folder,
                                QStringLiteral("--full"), QStringLiteral("--speaking-slot"), QStringLiteral("0")}))
            return false;
    }
    setup->audio = bench::conversation(setup->minutes);
    if (setup->audio.empty())
        return false;
    setup->rawFile = setup->path(QStringLiteral("meeting-%1.f32").arg(setup->minutes));
    QFile raw(setup->rawFile);
    if (!raw.open(QIODevice::WriteOnly))
        return false;
    raw.write(reinterpret_cast<const char *>(setup->audio.data()), static_cast<qint64>(setup->audio.size() * sizeof(float)));
    return true;
}

void report(benchmark::State &state, double seconds)
{
    state.SetIterationTime(seconds);
    state.counters["seconds"] = seconds;
    state.counters["real_time_factor"] = seconds / setup->seconds();
    state.counters["threads"] = setup->threads;
}

void ours(benchmark::State &state, const QString &model)
{
    for (auto _ : state) {
        NemotronStreamingDiarizer diarizer(std::make_shared<NemotronNetwork>(setup->path(model), setup->threads));
        const auto start = std::chrono::steady_clock::now();
        std::int64_t frames = 0;
        // The service's 600-s pieces.
        const std::size_t piece = 600 * 16000;
        for (std::size_t at = 0; at < setup->audio.size(); at += piece) {
            diarizer.appendSamples(setup->audio.data() + at, std::min(piece, setup->audio.size() - at));
            for (const auto &result : diarizer.processReadyChunks())
                frames += result.frameCount;
        }
        for (const auto &result : diarizer.finish())
            frames += result.frameCount;
        report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["frames"] = static_cast<double>(frames);
    }
}

void peer(benchmark::State &state)
{
    for (auto _ : state) {
        const std::optional<QJsonObject> answer =
            bench::runPythonPeer(sourceRoot + QStringLiteral("/bench/nemotron/torch_peer.py"),
                                 {setup->path(QStringLiteral("checkpoint")), setup->rawFile, QString::number(setup->threads)},
                                 setup->threads);
        if (!answer) {
            state.SkipWithError("the PyTorch peer failed");
            return;
        }
        report(state, answer->value(QStringLiteral("seconds")).toDouble());
        state.counters["frames"] = answer->value(QStringLiteral("frames")).toDouble();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    Setup state;
    setup = &state;
    if (!prepare())
        return 1;
    std::fprintf(stderr, "%d threads, %u cores\n", setup->threads, std::thread::hardware_concurrency());
    benchmark::RegisterBenchmark("Nemotron/ours/Q8_0", ours, QStringLiteral("model-q8"))
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("Nemotron/ours/F32", ours, QStringLiteral("model-f32"))
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("Nemotron/pytorch", peer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    bench::RunCollector runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    benchmark::Shutdown();
    const std::string input = std::to_string(setup->minutes) + " min espeak-ng meeting, published sizes";
    for (const auto &[run, what] : {std::pair{"Nemotron/ours/Q8_0", "streaming pass, Q8_0 model, real-time factor"},
                                    std::pair{"Nemotron/ours/F32", "streaming pass, F32 model, real-time factor"}}) {
        bench::Figure figure("nemotron", what, input, setup->threads, "x");
        figure.ours = runs.largestCounter(run, "real_time_factor").value_or(NAN);
        figure.peer = runs.largestCounter("Nemotron/pytorch", "real_time_factor");
        bench::printFigure(figure.ratioAtMost(1.0, "< 1x (aim 0.67x)"));
    }
    setup = nullptr;
    return 0;
}

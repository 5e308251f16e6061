// Speed of the speaker networks on ggml against PyTorch on the same machine, input and thread
// count: the pass a diarization run makes over a recording (segmentation of every 10 s window and
// the embeddings of three speaker masks in each).
//
// Needs Debian's python3-torch and python3-torchaudio (for the random-weight networks of the
// published widths and for the PyTorch peer; scripts/bench installs them). Environment:
// SAYLOOM_BENCH_MINUTES (60), SAYLOOM_BENCH_THREADS (4), SAYLOOM_BENCH_DIR (where the models and
// audio are kept).
#include "speakermodels/SpeakerEmbeddingModel.h"
#include "speakermodels/SpeakerSegmentationModel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include "common/BenchFigure.h"
#include "common/SpeechAudio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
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
    std::vector<std::vector<float>> masks;
    std::unique_ptr<SpeakerSegmentationModel> segmentation;
    std::unique_ptr<SpeakerEmbeddingModel> embedding;
};

Setup *setup = nullptr;

bool prepare()
{
    setup->threads = bench::environmentNumber("SAYLOOM_BENCH_THREADS", 4);
    setup->minutes = bench::environmentNumber("SAYLOOM_BENCH_MINUTES", 60);
    const QByteArray folder = qgetenv("SAYLOOM_BENCH_DIR");
    setup->folder = folder.isEmpty() ? QDir::current().filePath(QStringLiteral("bench-speakermodels")) : QString::fromLocal8Bit(folder);
    QDir().mkpath(setup->folder);
    const QString models = QDir(setup->folder).filePath(QStringLiteral("models.pt"));
    if (!QFile::exists(models)) {
        std::fprintf(stderr, "making the random-weight networks of the published widths...\n");
        if (!bench::runProgram(QStringLiteral("/usr/bin/python3"),
                 {sourceRoot + QStringLiteral("/scripts/models/make_speaker_fixtures.py"), setup->folder, QStringLiteral("--full")}))
            return false;
    }

    setup->audio = bench::conversation(setup->minutes);
    if (setup->audio.empty())
        return false;
    QFile raw(QDir(setup->folder).filePath(QStringLiteral("audio.f32")));
    if (!raw.open(QIODevice::WriteOnly))
        return false;
    raw.write(reinterpret_cast<const char *>(setup->audio.data()), static_cast<qint64>(setup->audio.size() * sizeof(float)));
    raw.close();

    // The three masks of every window, as the PyTorch peer uses them.
    setup->masks.assign(3, std::vector<float>(589, 0.0f));
    for (int t = 0; t < 589; ++t) {
        setup->masks[0][t] = t < 300 ? 1.0f : 0.0f;
        setup->masks[1][t] = t >= 250 ? 1.0f : 0.0f;
        setup->masks[2][t] = t % 3 == 0 ? 1.0f : 0.0f;
    }
    setup->segmentation = std::make_unique<SpeakerSegmentationModel>(QDir(setup->folder).filePath(QStringLiteral("segmentation.gguf")),
                                                                     setup->threads);
    setup->embedding = std::make_unique<SpeakerEmbeddingModel>(QDir(setup->folder).filePath(QStringLiteral("embedding.gguf")),
                                                               setup->threads);
    return true;
}

std::size_t windowCount()
{
    return setup->audio.size() / 160000;
}

void segmentationWindow(benchmark::State &state)
{
    std::size_t w = 0;
    for (auto _ : state) {
        auto output = setup->segmentation->segment(setup->audio.data() + (w++ % windowCount()) * 160000, 160000);
        benchmark::DoNotOptimize(output);
    }
    state.counters["threads"] = setup->threads;
}

void embeddingWindowThreeMasks(benchmark::State &state)
{
    std::size_t w = 0;
    for (auto _ : state) {
        auto output = setup->embedding->embedMasked(setup->audio.data() + (w++ % windowCount()) * 160000, 160000,
                                                    setup->masks, 10.0f);
        benchmark::DoNotOptimize(output);
    }
    state.counters["threads"] = setup->threads;
}

void reportPass(benchmark::State &state, double segmentationSeconds, double embeddingSeconds)
{
    const double total = segmentationSeconds + embeddingSeconds;
    state.SetIterationTime(total);
    state.counters["segmentation_s"] = segmentationSeconds;
    state.counters["embedding_s"] = embeddingSeconds;
    state.counters["total_s"] = total;
    state.counters["percent_of_audio"] = 100.0 * total / (setup->audio.size() / 16000.0);
    state.counters["windows"] = static_cast<double>(windowCount());
    state.counters["threads"] = setup->threads;
    state.counters["cores"] = std::thread::hardware_concurrency();
}

void fullPassGgml(benchmark::State &state)
{
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        // Windows in batches of 8: the recurrences of a batch run side by side.
        for (std::size_t first = 0; first < windowCount(); first += 8) {
            std::vector<std::span<const float>> batch;
            for (std::size_t w = first; w < std::min(windowCount(), first + 8); ++w)
                batch.emplace_back(setup->audio.data() + w * 160000, 160000);
            auto output = setup->segmentation->segment(batch);
            benchmark::DoNotOptimize(output);
        }
        const auto middle = Clock::now();
        for (std::size_t w = 0; w < windowCount(); ++w) {
            auto output = setup->embedding->embedMasked(setup->audio.data() + w * 160000, 160000, setup->masks, 10.0f);
            benchmark::DoNotOptimize(output);
        }
        const auto end = Clock::now();
        reportPass(state, std::chrono::duration<double>(middle - start).count(),
                   std::chrono::duration<double>(end - middle).count());
    }
}

void fullPassTorch(benchmark::State &state, bool sharedTrunk)
{
    for (auto _ : state) {
        const std::optional<QJsonObject> answer = bench::runPythonPeer(
            sourceRoot + QStringLiteral("/bench/speakermodels/torch_peer.py"),
            {setup->folder, QDir(setup->folder).filePath(QStringLiteral("audio.f32")), QString::number(setup->threads),
             sharedTrunk ? QStringLiteral("shared_trunk") : QStringLiteral("per_pair")},
            setup->threads);
        if (!answer) {
            state.SkipWithError("the PyTorch peer failed");
            return;
        }
        const QJsonObject &result = *answer;
        reportPass(state, result.value(QStringLiteral("segmentation")).toDouble(),
                   result.value(QStringLiteral("embedding")).toDouble());
    }
}

void printFigures(const bench::RunCollector &runs)
{
    const std::string input = std::to_string(setup->minutes) + " min, " + std::to_string(windowCount()) + " windows";
    const double audioSeconds = static_cast<double>(setup->audio.size()) / 16000.0;
    const auto passSeconds = [&runs](const char *name) {
        return runs.largestCounter(name, "total_s");
    };
    const double ours = passSeconds("FullPass/ggml").value_or(NAN);

    bench::Figure asPyannote("speakermodels", "segmentation + embeddings of 3 masks per window, vs PyTorch as pyannote runs it",
                             input, setup->threads, "s");
    asPyannote.ours = ours;
    asPyannote.peer = passSeconds("FullPass/pytorch_as_pyannote");
    bench::printFigure(asPyannote.ratioAtMost(1.0, "< 1x (aim 0.67x)"));

    bench::Figure sharedTrunk("speakermodels", "the same pass, vs PyTorch running the trunk once per window", input,
                              setup->threads, "s");
    sharedTrunk.ours = ours;
    sharedTrunk.peer = passSeconds("FullPass/pytorch_shared_trunk");
    bench::printFigure(sharedTrunk.noTarget());

    bench::Figure share("speakermodels", "the pass as a share of the audio's duration", input, setup->threads, "%");
    share.ours = 100.0 * ours / audioSeconds;
    if (asPyannote.peer)
        share.peer = 100.0 * *asPyannote.peer / audioSeconds;
    bench::printFigure(share.oursAtMost(4.0, "< 4 % on 4 threads"));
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
    std::fprintf(stderr, "%d minutes of audio, %zu windows, %d threads, %u cores\n", setup->minutes, windowCount(),
                 setup->threads, std::thread::hardware_concurrency());
    benchmark::RegisterBenchmark("SegmentationWindow", segmentationWindow)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("EmbeddingWindowThreeMasks", embeddingWindowThreeMasks)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FullPass/ggml", fullPassGgml)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("FullPass/pytorch_as_pyannote", fullPassTorch, false)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("FullPass/pytorch_shared_trunk", fullPassTorch, true)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    bench::RunCollector runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    benchmark::Shutdown();
    printFigures(runs);
    setup = nullptr;
    return 0;
}

// Speed of whole diarization runs by both engines against PyTorch running pyannote's pipeline
// arithmetic on the same random-weight networks of the published widths, the same meeting audio
// and thread count: the offline diarizer (sliding windows, batches of 32, embeddings without
// overlap, agglomerative clustering and VBx over PLDA features, reconstruction) and the online one
// (10 s chunks, a speaker database), on a short and a long espeak-ng meeting. Figures are real-time
// factors (seconds of work per second of audio).
//
// Needs Debian's python3-torch, python3-torchaudio and python3-scipy (scripts/bench installs
// them). Environment: SAYLOOM_BENCH_MINUTES (the long meeting, 60; the short one is 10 or, when
// shorter, the same), SAYLOOM_BENCH_THREADS (4), SAYLOOM_BENCH_DIR (where models and audio are kept).
#include "diarization/OfflineDiarizationService.h"
#include "diarization/OfflineDiarizer.h"
#include "diarization/OnlineDiarizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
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

struct Meeting {
    int minutes = 0;
    std::vector<float> audio;
    QString rawFile;
    double seconds() const { return static_cast<double>(audio.size()) / 16000.0; }
};

struct Setup {
    QString folder;
    int threads = 4;
    std::vector<Meeting> meetings;
    QString path(const QString &name) const { return QDir(folder).filePath(name); }
};

Setup *setup = nullptr;

bool prepare()
{
    setup->threads = bench::environmentNumber("SAYLOOM_BENCH_THREADS", 4);
    const int longMinutes = bench::environmentNumber("SAYLOOM_BENCH_MINUTES", 60);
    const QByteArray folder = qgetenv("SAYLOOM_BENCH_DIR");
    setup->folder = folder.isEmpty() ? QDir::current().filePath(QStringLiteral("bench-diarization")) : QString::fromLocal8Bit(folder);
    QDir().mkpath(setup->folder);
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(setup->path(QStringLiteral("models.pt")))) {
        std::fprintf(stderr, "making the random-weight networks of the published widths...\n");
        if (!bench::runProgram(python, {sourceRoot + QStringLiteral("/scripts/models/make_speaker_fixtures.py"), setup->folder,
                                        QStringLiteral("--full")}))
            return false;
    }
    if (!QFile::exists(setup->path(QStringLiteral("plda-rho.gguf")))
        && !bench::runProgram(python, {sourceRoot + QStringLiteral("/scripts/models/convert_pyannote_plda.py"),
                                       QStringLiteral("--random"), QStringLiteral("5"), setup->folder}))
        return false;

    std::vector<int> lengths{std::min(10, longMinutes)};
    if (longMinutes > lengths.front())
        lengths.push_back(longMinutes);
    for (int minutes : lengths) {
        Meeting meeting;
        meeting.minutes = minutes;
        meeting.audio = bench::conversation(minutes);
        if (meeting.audio.empty())
            return false;
        meeting.rawFile = setup->path(QStringLiteral("meeting-%1.f32").arg(minutes));
        QFile raw(meeting.rawFile);
        if (!raw.open(QIODevice::WriteOnly))
            return false;
        raw.write(reinterpret_cast<const char *>(meeting.audio.data()), static_cast<qint64>(meeting.audio.size() * sizeof(float)));
        setup->meetings.push_back(std::move(meeting));
    }
    return true;
}

void report(benchmark::State &state, const Meeting &meeting, double seconds)
{
    state.SetIterationTime(seconds);
    state.counters["seconds"] = seconds;
    state.counters["real_time_factor"] = seconds / meeting.seconds();
    state.counters["threads"] = setup->threads;
}

template <class Run>
double timed(Run run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void offlineOurs(benchmark::State &state, std::size_t which)
{
    const Meeting &meeting = setup->meetings[which];
    for (auto _ : state) {
        OfflineDiarizer diarizer(setup->path(QStringLiteral("segmentation.gguf")), setup->path(QStringLiteral("embedding.gguf")),
                                 setup->path(QStringLiteral("plda-rho.gguf")),
                                 OfflineDiarizationService::readPLDAParameters(setup->path(QStringLiteral("plda-parameters.json"))),
                                 OfflineDiarizer::Configuration{}, true, setup->threads);
        std::size_t segments = 0;
        const double seconds = timed([&] { segments = diarizer.process(meeting.audio).segments.size(); });
        report(state, meeting, seconds);
        state.counters["segments"] = static_cast<double>(segments);
    }
}

void onlineOurs(benchmark::State &state, std::size_t which)
{
    const Meeting &meeting = setup->meetings[which];
    for (auto _ : state) {
        OnlineDiarizer diarizer(setup->path(QStringLiteral("segmentation.gguf")), setup->path(QStringLiteral("embedding.gguf")),
                                OnlineDiarizer::Configuration{}, setup->threads);
        std::size_t segments = 0;
        const double seconds = timed([&] { segments = diarizer.diarize(meeting.audio).size(); });
        report(state, meeting, seconds);
        state.counters["segments"] = static_cast<double>(segments);
        state.counters["speakers"] = diarizer.knownSpeakerCount();
    }
}

void peer(benchmark::State &state, std::size_t which, const QString &engine)
{
    const Meeting &meeting = setup->meetings[which];
    for (auto _ : state) {
        const std::optional<QJsonObject> answer =
            bench::runPythonPeer(sourceRoot + QStringLiteral("/bench/diarization/torch_peer.py"),
                                 {setup->folder, meeting.rawFile, QString::number(setup->threads), engine}, setup->threads);
        if (!answer) {
            state.SkipWithError("the PyTorch peer failed");
            return;
        }
        const QJsonObject &result = *answer;
        report(state, meeting, result.value(QStringLiteral("seconds")).toDouble());
        state.counters["segments"] = result.value(QStringLiteral("segments")).toDouble();
        if (result.contains(QStringLiteral("speakers")))
            state.counters["speakers"] = result.value(QStringLiteral("speakers")).toDouble();
    }
}

std::string name(const char *engine, const char *side, const Meeting &meeting)
{
    return std::string(engine) + "/" + side + "/" + std::to_string(meeting.minutes) + "min";
}

void printFigures(const bench::RunCollector &runs)
{
    for (const Meeting &meeting : setup->meetings) {
        const std::string input = std::to_string(meeting.minutes) + " min espeak-ng meeting";
        for (const auto &[engine, what] : {std::pair{"Offline", "offline diarizer (community-1 pipeline), real-time factor"},
                                           std::pair{"Online", "online diarizer (10 s chunks, speaker database), real-time factor"}}) {
            bench::Figure figure("diarization", what, input, setup->threads, "x");
            figure.ours = runs.largestCounter(name(engine, "ours", meeting), "real_time_factor").value_or(NAN);
            figure.peer = runs.largestCounter(name(engine, "pytorch", meeting), "real_time_factor");
            bench::printFigure(figure.ratioAtMost(1.0, "< 1x (aim 0.5x)"));
        }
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
    for (std::size_t m = 0; m < setup->meetings.size(); ++m) {
        const Meeting &meeting = setup->meetings[m];
        benchmark::RegisterBenchmark(name("Offline", "ours", meeting).c_str(), offlineOurs, m)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(name("Offline", "pytorch", meeting).c_str(), peer, m, QStringLiteral("offline"))
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(name("Online", "ours", meeting).c_str(), onlineOurs, m)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(name("Online", "pytorch", meeting).c_str(), peer, m, QStringLiteral("online"))
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    }
    bench::RunCollector runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    benchmark::Shutdown();
    printFigures(runs);
    setup = nullptr;
    return 0;
}

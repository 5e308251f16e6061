// Our Whisper engine against whisper.cpp's own command-line program, built from the same sources,
// on the same model file, audio, threads and options, in one run.
//
//   SAYLOOM_BENCH_WHISPER_CLI=/path/to/whisper-cli build/bench/bench_speech
//
// Optional: SAYLOOM_BENCH_MODEL (a ggml Whisper model; the generated tiny model by default),
// SAYLOOM_BENCH_THREADS (4 by default), SAYLOOM_BENCH_LANGUAGE ("en" by default: the generated
// model is English-only, and whisper-cli switches such a model to English),
// SAYLOOM_BENCH_ROUNDS (how many times each program runs each file, taking turns; 1 by default),
// SAYLOOM_BENCH_LONG_SECONDS (the length of the long file made by repeating jfk.wav; 300 by default).

#include "audio/AudioFileReader.h"
#include "speech/TranscriptionService.h"

#include "../../tests/common/WavWriter.h"
#include "common/BenchFigure.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <exception>
#include <optional>

using namespace sayloom;

namespace {

struct Inputs {
    QString modelsFolder;
    QString model;
    QString voiceModel;
    QString shortAudio;     // jfk.wav, 11 s
    QString longAudio;      // jfk.wav repeated to 5 minutes
    QString whisperCli;
    int threads = 4;
    QString language;
    QTemporaryDir scratch;
};

Inputs *inputs = nullptr;

// Processor seconds (user and system) used so far by this process or by its finished children.
// On a machine shared with other work the wall time swings; the processor time of each side is
// reported beside it.
double processorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool writeRepeatedWav(const QString &source, const QString &target, double seconds)
{
    const std::vector<float> once = AudioFileReader::readMonoSamples(source);
    const auto total = static_cast<qint64>(static_cast<size_t>(seconds * 16000));
    return sayloom::testing::writeWav(target, 16000, 1, total, [&once](int, qint64 i) {
        return once[static_cast<size_t>(i) % once.size()];
    });
}

template <class T>
T runSync(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto drive = [&]() -> QCoro::Task<> {
        try {
            value.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto driver = drive();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

void runSyncVoid(QCoro::Task<> task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    auto drive = [&]() -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto driver = drive();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

// Our decoding table has no limit on the first timestamp; whisper-cli always applies whisper.cpp's
// default of 1 s and offers no option to change it. On the random-weight test model the temperature
// fallbacks make the amount of decoding swing with the smallest difference, so "same options" runs
// both programs with that limit and without fallbacks (whisper-cli's -nf); `table` runs our own
// table unchanged.
enum class Options { alignedWithCli, table };

TranscriptionService::Configuration engineConfiguration(Options options)
{
    TranscriptionService::Configuration c;
    c.wantedModel = [] { return inputs->model; };
    c.language = [] { return inputs->language; };
    c.modelFile = [](const QString &identifier) { return identifier; };
    c.voiceActivityModelFile = [] { return inputs->voiceModel; };
    c.threadCount = inputs->threads;
    if (options == Options::alignedWithCli) {
        c.decoding = [](const QString &language) {
            TranscriptionService::DecodingOptions d = TranscriptionService::decodingOptions(language);
            d.maxInitialTimestamp = 1.0f;
            d.temperatureIncrementOnFallback = 0.0f;
            return d;
        };
    }
    return c;
}

// A fresh engine per run: model load, file read and decoding, as the command-line program does.
void ourEngine(benchmark::State &state, const QString *audio, Options options)
{
    int recognised = 0;
    const double before = processorSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        TranscriptionService service(engineConfiguration(options));
        benchmark::DoNotOptimize(runSync(service.transcribe(*audio)).size());
        recognised = service.lastRecognisedSegmentCount();
    }
    state.counters["segments"] = recognised;
    state.counters["cpu_s"] = benchmark::Counter(processorSeconds(RUSAGE_SELF) - before, benchmark::Counter::kAvgIterations);
}

void whisperCli(benchmark::State &state, const QString *audio)
{
    if (inputs->whisperCli.isEmpty()) {
        state.SkipWithError("SAYLOOM_BENCH_WHISPER_CLI is not set");
        return;
    }
    const QStringList arguments{
        QStringLiteral("-m"), inputs->model, QStringLiteral("-f"), *audio,
        QStringLiteral("-t"), QString::number(inputs->threads), QStringLiteral("-l"), inputs->language,
        QStringLiteral("-bs"), QStringLiteral("1"), QStringLiteral("-bo"), QStringLiteral("5"),
        QStringLiteral("-tp"), QStringLiteral("0.0"), QStringLiteral("-nf"),
        QStringLiteral("-et"), QStringLiteral("2.4"), QStringLiteral("-lpt"), QStringLiteral("-1.0"),
        QStringLiteral("-nth"), QStringLiteral("0.6"), QStringLiteral("--vad"), QStringLiteral("-vm"),
        inputs->voiceModel, QStringLiteral("-np"), QStringLiteral("-ng"),
    };
    int lines = 0;
    const double before = processorSeconds(RUSAGE_CHILDREN);
    for (auto _ : state) {
        QProcess process;
        process.start(inputs->whisperCli, arguments);
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("whisper-cli failed");
            return;
        }
        lines = static_cast<int>(process.readAllStandardOutput().count('\n'));
    }
    state.counters["segments"] = lines;
    state.counters["cpu_s"] = benchmark::Counter(processorSeconds(RUSAGE_CHILDREN) - before, benchmark::Counter::kAvgIterations);
}

// Turns of 2 s spread over the long file (100 over 5 minutes): the file is read once for all of them.
int turnCount(double seconds)
{
    return std::clamp(static_cast<int>(seconds / 2.95), 1, 100);
}

void ourEngineTurns(benchmark::State &state, double seconds)
{
    QList<SpeechTurn> turns;
    for (int i = 0; i < turnCount(seconds); ++i)
        turns.append({i * 2.95, i * 2.95 + 2.0});
    TranscriptionService service(engineConfiguration(Options::alignedWithCli));
    runSyncVoid(service.prepare());
    for (auto _ : state) {
        const auto results = runSync(service.transcribeTurns(inputs->longAudio, turns, std::nullopt, 0.1));
        benchmark::DoNotOptimize(results.size());
    }
}

// "5 min" or "90 s" (with `separator` between number and unit).
std::string secondsText(int seconds, const char *separator = " ")
{
    return seconds % 60 == 0 ? std::to_string(seconds / 60) + separator + "min"
                             : std::to_string(seconds) + separator + "s";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Inputs in;
    inputs = &in;
    in.modelsFolder = QStringLiteral(SAYLOOM_SOURCE_DIR "/third_party/test-models");
    in.model = qEnvironmentVariable("SAYLOOM_BENCH_MODEL",
                                    QDir(in.modelsFolder).filePath(QStringLiteral("tiny-whisper.bin")));
    in.voiceModel = QDir(in.modelsFolder).filePath(QStringLiteral("silero-vad.bin"));
    in.shortAudio = QDir(in.modelsFolder).filePath(QStringLiteral("jfk.wav"));
    in.longAudio = in.scratch.filePath(QStringLiteral("jfk-5min.wav"));
    in.whisperCli = qEnvironmentVariable("SAYLOOM_BENCH_WHISPER_CLI");
    in.threads = bench::environmentNumber("SAYLOOM_BENCH_THREADS", 4);
    const int longSeconds = bench::environmentNumber("SAYLOOM_BENCH_LONG_SECONDS", 300);
    in.language = qEnvironmentVariable("SAYLOOM_BENCH_LANGUAGE", QStringLiteral("en"));
    if (!QFile::exists(in.shortAudio) || !writeRepeatedWav(in.shortAudio, in.longAudio, longSeconds)) {
        fprintf(stderr, "bench_speech: the test models (third_party/test-models) are missing: run scripts/setup\n");
        return 1;
    }
    benchmark::AddCustomContext("cores", std::to_string(QThread::idealThreadCount()));
    benchmark::AddCustomContext("threads", std::to_string(in.threads));
    benchmark::AddCustomContext("model", QFileInfo(in.model).fileName().toStdString());

    static const QString shortAudio = in.shortAudio;
    static const QString longAudio = in.longAudio;
    // The two programs take turns, so that the load of the machine falls on both alike.
    const int rounds = bench::environmentNumber("SAYLOOM_BENCH_ROUNDS", 1);
    struct Input {
        std::string name;
        const QString *audio;
        std::string size;
    };
    const std::string longName = "jfk_" + secondsText(longSeconds, "");
    const Input inputs[] = {{"jfk_11s", &shortAudio, "jfk.wav, 11 s"},
                            {longName, &longAudio, "jfk.wav repeated, " + secondsText(longSeconds)}};
    for (const Input &input : inputs) {
        for (int round = 1; round <= rounds; ++round) {
            const std::string suffix = "/round" + std::to_string(round);
            benchmark::RegisterBenchmark((input.name + "/whisper-cli" + suffix).c_str(), whisperCli, input.audio)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
            benchmark::RegisterBenchmark((input.name + "/our_engine" + suffix).c_str(), ourEngine, input.audio,
                                         Options::alignedWithCli)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        }
    }
    benchmark::RegisterBenchmark("jfk_11s/our_engine_table_options", ourEngine, &shortAudio, Options::table)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    const std::string turnsName = longName + "/our_engine_" + std::to_string(turnCount(longSeconds)) + "_turns";
    benchmark::RegisterBenchmark(turnsName.c_str(), ourEngineTurns, longSeconds)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

    benchmark::Initialize(&argc, argv);
    bench::RunCollector runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    benchmark::Shutdown();

    // Each program's mean time over the rounds they took in turns.
    const auto mean = [&runs, rounds](const std::string &name) -> std::optional<double> {
        double sum = 0;
        for (int round = 1; round <= rounds; ++round) {
            const auto value = runs.milliseconds(name + "/round" + std::to_string(round));
            if (!value)
                return std::nullopt;
            sum += *value;
        }
        return sum / rounds;
    };
    for (const Input &input : inputs) {
        bench::Figure figure("speech", "transcribe a file (Whisper, VAD, same options), vs whisper-cli",
                             input.size + (rounds > 1 ? ", mean of " + std::to_string(rounds) + " rounds" : ""),
                             in.threads, "ms");
        figure.ours = mean(input.name + "/our_engine").value_or(NAN);
        figure.peer = mean(input.name + "/whisper-cli");
        bench::printFigure(figure.ratioAtMost(1.05, "<= 1.05x"));
    }
    bench::Figure turnsFigure("speech", "transcribe " + std::to_string(turnCount(longSeconds)) + " turns of 2 s",
                              "jfk.wav repeated, " + secondsText(longSeconds), in.threads, "ms");
    turnsFigure.ours = runs.milliseconds(turnsName).value_or(NAN);
    bench::printFigure(turnsFigure.noTarget());
    return 0;
}

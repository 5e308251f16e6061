// The echo detectors on a generated one-hour two-track meeting (real ".m4a" tracks: the other
// side leaking into the microphone for 20 minutes, the owner's voice returning in the system track
// for 10 minutes), against a vectorised numpy/scipy peer (bench/echo/numpy_peer.py, decoding with
// the ffmpeg program) doing the same envelopes, lag searches and span scores on the same files in
// the same run. Everything runs on one core: the process (and with it the peer) is pinned to one.
//
// Then the far-echo scan command of the program over eight such meetings, on all cores, against
// the same peer in a process pool (FarEchoScanBench.cpp).
//
// Environment: SAYLOOM_BENCH_MINUTES (60), SAYLOOM_BENCH_ROUNDS (3), SAYLOOM_BENCH_DIR (where the
// generated meeting is kept between runs; a temporary folder when unset).

#include "EchoMeeting.h"
#include "FarEchoScanBench.h"

#include "audio/AudioFileReader.h"
#include "echo/FarEcho.h"
#include "echo/NearEcho.h"

#include "common/BenchFigure.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sched.h>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace sayloom;

namespace {

struct Meeting {
    QString mic;
    QString system;
    QList<FarEcho::Span> spans;   // the far side's turns and the returned stretches
    double seconds = 0;
};

Meeting meeting;
FarEcho::Track micTrack, systemTrack;
QList<NearEcho::Span> windows;   // 240 s windows over the recording

// The meeting of the run: generated once into `folder` and reused while its files are there.
bool prepareMeeting(const QString &folder, int minutes)
{
    const double seconds = minutes * 60.0;
    const double scale = seconds / 3600.0;
    const QString spansPath = QDir(folder).filePath(u"spans.json"_s);
    meeting = {QDir(folder).filePath(u"mic.m4a"_s), QDir(folder).filePath(u"system.m4a"_s), {}, seconds};
    if (!QFile::exists(spansPath) || !QFile::exists(meeting.mic) || !QFile::exists(meeting.system)) {
        std::fprintf(stderr, "generating a %d-minute meeting in %s\n", minutes, qPrintable(folder));
        testing::EchoMeetingSpec spec;
        spec.seconds = seconds;
        spec.leak = testing::EchoMeetingSpec::Echo{-24, 0.1, 600 * scale, 1800 * scale};
        spec.returned = testing::EchoMeetingSpec::Echo{-24, 0.6, 2400 * scale, 3000 * scale};
        const testing::EchoMeetingScript script = testing::writeEchoMeeting(folder, spec);
        if (script.micPath.isEmpty())
            return false;
        QJsonArray spans;
        for (const auto &[start, end] : script.otherTurns + script.returnedStretches)
            spans.append(QJsonArray{start, end});
        QFile out(spansPath);
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(spans).toJson(QJsonDocument::Compact)) < 0)
            return false;
    }
    QFile in(spansPath);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    for (const QJsonValue &span : QJsonDocument::fromJson(in.readAll()).array())
        meeting.spans.append({span.toArray().at(0).toDouble(), span.toArray().at(1).toDouble()});
    return !meeting.spans.isEmpty();
}

void decodeBoth(benchmark::State &state)
{
    for (auto _ : state) {
        qint64 samples = 0;
        for (const QString &path : {meeting.mic, meeting.system}) {
            AudioBlockReader reader(path);
            std::vector<float> block;
            while (reader.read(block))
                samples += qint64(block.size());
        }
        benchmark::DoNotOptimize(samples);
    }
}

void envelopesOfBoth(benchmark::State &state)
{
    const FarEcho::Params params;
    for (auto _ : state) {
        std::vector<float> mic = FarEcho::readEnvelope(meeting.mic, params.frame);
        std::vector<float> system = FarEcho::readEnvelope(meeting.system, params.frame);
        benchmark::DoNotOptimize(mic.data());
        benchmark::DoNotOptimize(system.data());
        micTrack = FarEcho::track(mic, params);
        systemTrack = FarEcho::track(system, params);
    }
}

void farDetection(benchmark::State &state)
{
    for (auto _ : state) {
        std::optional<FarEcho::Detection> detection = FarEcho::detect(micTrack, systemTrack, meeting.spans, {});
        benchmark::DoNotOptimize(detection);
    }
}

void nearWhole(benchmark::State &state)
{
    const NearEcho::Params params;
    for (auto _ : state) {
        NearEcho::Verdict verdict = NearEcho::verdict(micTrack, systemTrack, params, 0, 0, true);
        benchmark::DoNotOptimize(verdict);
    }
}

void nearWindows(benchmark::State &state)
{
    const NearEcho::Params params;
    for (auto _ : state) {
        QList<NearEcho::Verdict> verdicts = NearEcho::verdicts(micTrack, systemTrack, windows, params);
        benchmark::DoNotOptimize(verdicts);
    }
}

void printFigures(const bench::RunCollector &runs, const QJsonObject &peer, int minutes)
{
    const std::string input = std::to_string(minutes) + " min, two 48 kHz AAC tracks";
    const auto seconds = [&](const char *name) { return runs.seconds(name).value_or(NAN); };
    const auto peerSeconds = [&](const char *key) {
        return peer.contains(QLatin1String(key)) ? std::optional<double>(peer.value(QLatin1String(key)).toDouble())
                                                 : std::nullopt;
    };
    const auto timing = [&](const char *what, double ours, std::optional<double> theirs) {
        bench::Figure figure("echo", what, input, 1, "ms");
        figure.ours = ours * 1000;
        if (theirs)
            figure.peer = *theirs * 1000;
        return figure.ratioAtMost(1.0, "<= 1x (no slower than the peer)");
    };
    bench::printFigure(timing("envelopes of both tracks from the .m4a files", seconds("Envelopes"), peerSeconds("envelopes")));
    bench::printFigure(timing("far-end detection with the hour's spans", seconds("FarDetect"), peerSeconds("far")));
    bench::printFigure(timing("near-end verdict of the whole recording", seconds("NearWhole"), peerSeconds("nearWhole")));
    bench::printFigure(timing("near-end verdicts over 240 s windows", seconds("NearWindows"), peerSeconds("nearWindows")));

    const double ours = seconds("Envelopes") + seconds("FarDetect") + seconds("NearWhole") + seconds("NearWindows");
    std::optional<double> theirs;
    if (peer.contains(u"envelopes"_s))
        theirs = peer.value(u"envelopes"_s).toDouble() + peer.value(u"far"_s).toDouble()
                 + peer.value(u"nearWhole"_s).toDouble() + peer.value(u"nearWindows"_s).toDouble();
    bench::printFigure(timing("all of it", ours, theirs));

    bench::Figure share("echo", "all of it, share of the audio duration", input, 1, "%");
    share.ours = ours / meeting.seconds * 100;
    if (theirs)
        share.peer = *theirs / meeting.seconds * 100;
    bench::printFigure(share.oursAtMost(1.0, "< 1% (aim 0.5%)"));

    bench::Figure decode("echo", "decoding's share of the envelope time", input, 1, "%");
    decode.ours = seconds("Decode") / seconds("Envelopes") * 100;
    if (peer.contains(u"decode"_s))
        decode.peer = peer.value(u"decode"_s).toDouble() / peer.value(u"envelopes"_s).toDouble() * 100;
    bench::printFigure(decode.noTarget());

    // Both sides measured the same thing: the same lags.
    const std::optional<FarEcho::Detection> far = FarEcho::detect(micTrack, systemTrack, meeting.spans, {});
    const NearEcho::Verdict near = NearEcho::verdict(micTrack, systemTrack, NearEcho::Params{}, 0, 0, true);
    const auto agreement = [&](const char *what, std::optional<double> ours, const char *key) {
        bench::Figure figure("echo", what, input, 1, "s");
        figure.ours = ours.value_or(NAN);
        if (peer.value(QLatin1String(key)).isDouble())
            figure.peer = peer.value(QLatin1String(key)).toDouble();
        figure.target = "equal to the peer's within one frame";
        figure.holds = ours && figure.peer && std::abs(*ours - *figure.peer) <= 0.02;
        return figure;
    };
    bench::printFigure(agreement("far-end lag found", far ? std::optional(far->estimate.lag) : std::nullopt, "farLag"));
    bench::printFigure(agreement("near-end lag found",
                                 near.estimate ? std::optional(near.estimate->lag) : std::nullopt, "nearLag"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // One core for us and, inherited, for the peer and its decoder.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::max(0, sched_getcpu()), &one);
    sched_setaffinity(0, sizeof one, &one);

    const int minutes = bench::environmentNumber("SAYLOOM_BENCH_MINUTES", 60);
    const int rounds = bench::environmentNumber("SAYLOOM_BENCH_ROUNDS", 3);
    QTemporaryDir temporary;
    const QString base = qEnvironmentVariableIsEmpty("SAYLOOM_BENCH_DIR") ? temporary.path()
                                                                          : qEnvironmentVariable("SAYLOOM_BENCH_DIR");
    const QString folder = QDir(base).filePath(u"echo-meeting-%1min"_s.arg(minutes));
    if (!prepareMeeting(folder, minutes)) {
        std::fprintf(stderr, "could not generate the meeting\n");
        return 1;
    }
    for (double start = 0; start < meeting.seconds; start += 240)
        windows.append({start, start + 240});

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const auto add = [&](const char *name, void (*function)(benchmark::State &)) {
        benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->Iterations(rounds);
    };
    add("Decode", decodeBoth);
    add("Envelopes", envelopesOfBoth);
    add("FarDetect", farDetection);
    add("NearWhole", nearWhole);
    add("NearWindows", nearWindows);
    bench::RunCollector runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    benchmark::Shutdown();

    const QString spansPath = QDir(folder).filePath(u"spans.json"_s);
    QProcess peerProcess;
    peerProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"OPENBLAS_NUM_THREADS"_s, u"1"_s);
    environment.insert(u"OMP_NUM_THREADS"_s, u"1"_s);
    peerProcess.setProcessEnvironment(environment);
    peerProcess.start(u"/usr/bin/python3"_s, {QStringLiteral(SAYLOOM_SOURCE_DIR) + u"/bench/echo/numpy_peer.py"_s,
                                              meeting.mic, meeting.system, spansPath, QString::number(rounds)});
    QJsonObject peer;
    if (peerProcess.waitForFinished(-1) && peerProcess.exitStatus() == QProcess::NormalExit && peerProcess.exitCode() == 0)
        peer = QJsonDocument::fromJson(peerProcess.readAllStandardOutput().trimmed().split('\n').last()).object();
    else
        std::fprintf(stderr, "the numpy peer failed\n");
    std::fprintf(stderr, "peer: %s\n", QJsonDocument(peer).toJson(QJsonDocument::Compact).constData());
    printFigures(runs, peer, minutes);
    const bool scanned = measureFarEchoScan(base, folder, spansPath, minutes);
    return peer.isEmpty() || !scanned ? 1 : 0;
}

// Downloading a 200 MB model archive from a loopback HTTP server: our resumable download against
// curl on the same file in one run, and the memory our download holds while it streams.
//
// Environment: SAYLOOM_BENCH_MEGABYTES (the archive's size, 200), SAYLOOM_BENCH_ROUNDS (downloads
// of each side per block, 5; two blocks each).

#include "../../tests/SayloomCore/models/LoopbackHttpServer.h"

#include "models/ResumableDownload.h"

#include "common/BenchFigure.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>

using namespace sayloom;

namespace {

qint64 archiveBytes = 200LL * 1000 * 1000;

struct Setup {
    QTemporaryDir folder;
    testing::LoopbackHttpServer server;
    QString source = folder.path() + QStringLiteral("/archive.zip");
    QString target = folder.path() + QStringLiteral("/downloaded.zip");

    Setup()
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        QRandomGenerator generator(7);
        for (qint64 written = 0; written < archiveBytes; written += chunk.size()) {
            generator.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            file.write(chunk.constData(), qMin<qint64>(chunk.size(), archiveBytes - written));
        }
        file.close();
        testing::LoopbackHttpServer::Resource resource;
        resource.file = source;
        resource.etag = "\"bench\"";
        server.setResource("archive.zip", resource);
    }
};

Setup &setup()
{
    static Setup instance;
    return instance;
}

// Resident memory of this process, in bytes.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

QCoro::Task<> fetchOnce(QString url, QString target, QNetworkAccessManager &client, qint64 &peakGrowth)
{
    QFile::remove(target);
    QFile::remove(ResumableDownload::sideFilePath(target));
    const qint64 before = residentBytes();
    QNetworkRequest request{QUrl(url)};
    ResumableDownload transfer(target, 0, [before, &peakGrowth](qint64, qint64, double) {
        peakGrowth = qMax(peakGrowth, residentBytes() - before);
    });
    co_await transfer.run(request, client);
}

void runToEnd(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    auto driver = [&]() -> QCoro::Task<> {
        co_await task;
        done = true;
        loop.quit();
    };
    auto running = driver();
    if (!done)
        loop.exec();
}

void OurResumableDownload(benchmark::State &state)
{
    Setup &s = setup();
    QNetworkAccessManager client;
    qint64 peakGrowth = 0;
    for (auto _ : state) {
        auto task = fetchOnce(s.server.url(QStringLiteral("archive.zip")), s.target, client, peakGrowth);
        runToEnd(std::move(task));
        if (QFileInfo(s.target).size() != archiveBytes)
            state.SkipWithError("incomplete download");
    }
    state.SetBytesProcessed(state.iterations() * archiveBytes);
    state.counters["peak_rss_growth_MB"] = double(peakGrowth) / 1e6;
}

void Curl(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        QFile::remove(s.target);
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), s.target,
                                            s.server.url(QStringLiteral("archive.zip"))});
        curl.waitForFinished(-1);
        if (curl.exitCode() != 0 || QFileInfo(s.target).size() != archiveBytes)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * archiveBytes);
}

void printFigures(const bench::RunCollector &runs)
{
    const double megabytes = double(archiveBytes) / 1e6;
    const std::string input = std::to_string(archiveBytes / 1000000) + " MB over loopback HTTP";
    const auto throughput = [megabytes, &runs](const char *name) -> std::optional<double> {
        const auto seconds = runs.seconds(name);
        return seconds && *seconds > 0 ? std::optional<double>(megabytes / *seconds) : std::nullopt;
    };
    bench::Figure speed("models", "download throughput, vs curl", input, 1, "MB/s");
    speed.ours = throughput("OurResumableDownload").value_or(NAN);
    speed.peer = throughput("Curl");
    bench::printFigure(speed.ratioAtLeast(0.9, ">= 0.9x (within 10 %)"));

    // Streamed to disk, never held whole: the growth stays far below the file's size.
    bench::Figure memory("models", "peak resident memory growth while downloading", input, 1, "MB");
    memory.ours = runs.largestCounter("OurResumableDownload", "peak_rss_growth_MB").value_or(NAN);
    bench::printFigure(memory.oursAtMost(megabytes / 4, "< 1/4 of the file"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    archiveBytes = qint64(bench::environmentNumber("SAYLOOM_BENCH_MEGABYTES", 200)) * 1000 * 1000;
    const int rounds = bench::environmentNumber("SAYLOOM_BENCH_ROUNDS", 5);
    const auto add = [](const char *name, void (*function)(benchmark::State &), int iterations) {
        benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations);
    };
    // A first round warms the page cache and the loopback path; then the blocks alternate so that
    // both see the same machine state.
    add("Warmup/Curl", Curl, 2);
    add("Warmup/OurResumableDownload", OurResumableDownload, 2);
    add("OurResumableDownload", OurResumableDownload, rounds);
    add("Curl", Curl, rounds);
    add("OurResumableDownload", OurResumableDownload, rounds);
    add("Curl", Curl, rounds);
    benchmark::Initialize(&argc, argv);
    bench::RunCollector runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    benchmark::Shutdown();
    printFigures(runs);
    return 0;
}

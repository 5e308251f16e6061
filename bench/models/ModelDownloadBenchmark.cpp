// Downloading a 200 MB model archive from a loopback HTTP server: our resumable download against
// curl on the same file in one run, and the memory our download holds while it streams.

#include "../../tests/SayloomCore/models/LoopbackHttpServer.h"

#include "models/ResumableDownload.h"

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

constexpr qint64 archiveBytes = 200LL * 1000 * 1000;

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

} // namespace

// A first round warms the page cache and the loopback path; then the rounds alternate so that
// both see the same machine state.
BENCHMARK(Curl)->Name("Warmup/Curl")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(OurResumableDownload)->Name("Warmup/OurResumableDownload")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(OurResumableDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(OurResumableDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// "--far-echo-scan" of the real program over eight generated meetings (the same two tracks,
// linked into eight recording folders), as many jobs as there are cores, against the numpy peer
// (far_scan_peer.py) analysing the same files in a process pool of that size, in the same run;
// then the program again with its envelope cache filled.

#include "FarEchoScanBench.h"

#include "common/BenchFigure.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <sched.h>

#include <cmath>
#include <cstdio>
#include <thread>

using namespace Qt::StringLiterals;
using namespace sayloom;

namespace {

constexpr int meetingCount = 8;

// Children get every core back: the benchmark program pins itself to one.
void useAllCores()
{
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        CPU_SET(cpu, &all);
    sched_setaffinity(0, sizeof all, &all);
}

// Runs a program to its end; the wall time in seconds, or none when it failed.
std::optional<double> timed(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setChildProcessModifier(useAllCores);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return std::nullopt;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (output)
        *output = process.readAllStandardOutput();
    return seconds;
}

} // namespace

bool measureFarEchoScan(const QString &base, const QString &meetingFolder, const QString &spansFile, int minutes)
{
    const QString data = QDir(base).filePath(u"far-echo-scan-%1min"_s.arg(minutes));
    const QString recordings = QDir(data).filePath(u"Recordings"_s);
    QFile spansIn(spansFile);
    if (!spansIn.open(QIODevice::ReadOnly))
        return false;
    QJsonArray system;
    for (const QJsonValue &span : QJsonDocument::fromJson(spansIn.readAll()).array())
        system.append(QJsonObject{{u"start"_s, span.toArray().at(0)}, {u"end"_s, span.toArray().at(1)},
                                  {u"text"_s, u"реплика"_s}});
    QJsonArray meetings;
    for (int i = 0; i < meetingCount; ++i) {
        const QString folder = u"meeting-%1"_s.arg(i + 1);
        const QString target = QDir(recordings).filePath(folder);
        QDir().mkpath(target);
        for (const QString &track : {u"mic.m4a"_s, u"system.m4a"_s}) {
            const QString link = QDir(target).filePath(track);
            if (!QFile::exists(link) && !QFile::link(QDir(meetingFolder).filePath(track), link))
                return false;
        }
        meetings.append(QJsonObject{{u"id"_s, u"%1-BENCH"_s.arg(i + 1, 8, 10, QChar(u'0'))},
                                    {u"title"_s, folder},
                                    {u"folder"_s, folder},
                                    {u"roster"_s, false},
                                    {u"mic"_s, QJsonArray()},
                                    {u"system"_s, system}});
    }
    const QString exportFile = QDir(data).filePath(u"export.json"_s);
    {
        QFile out(exportFile);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || out.write(QJsonDocument(meetings).toJson(QJsonDocument::Compact)) < 0)
            return false;
    }

    // All cores of the machine, not the one this program is pinned to.
    const int jobs = std::max(1, int(std::thread::hardware_concurrency()));
    const QString program = QCoreApplication::applicationDirPath() + u"/../Sayloom/sayloom"_s;
    const QString cache = QDir(data).filePath(u"cache"_s);
    QDir(cache).removeRecursively();
    const QStringList arguments{u"-sayloom.storage.dataDirectory"_s, data, u"--far-echo-scan"_s, exportFile,
                                QDir(data).filePath(u"lines.jsonl"_s), u"--far-echo-jobs"_s, QString::number(jobs),
                                u"--far-echo-cache"_s, cache};
    const std::optional<double> cold = timed(program, arguments);
    const std::optional<double> warm = timed(program, arguments);
    QByteArray peerOutput;
    const std::optional<double> peerWall =
        timed(u"/usr/bin/python3"_s, {QStringLiteral(SAYLOOM_SOURCE_DIR) + u"/bench/echo/far_scan_peer.py"_s,
                                      exportFile, recordings, QString::number(jobs)},
              &peerOutput);
    std::optional<double> peer;
    if (peerWall)
        peer = QJsonDocument::fromJson(peerOutput.trimmed().split('\n').last()).object().value(u"seconds"_s).toDouble();
    std::fprintf(stderr, "far-echo scan: cold %.2f s, cached %.2f s, peer %.2f s (%d jobs)\n", cold.value_or(NAN),
                 warm.value_or(NAN), peer.value_or(NAN), jobs);

    const std::string input = std::to_string(meetingCount) + " meetings of " + std::to_string(minutes) + " min";
    bench::Figure scan("echo", "--far-echo-scan, cold (decoding every track)", input, jobs, "s");
    scan.ours = cold.value_or(NAN);
    if (peer)
        scan.peer = *peer;
    bench::printFigure(scan.ratioAtMost(1.0, "<= 1x (no slower than the peer)"));
    bench::Figure rerun("echo", "--far-echo-scan rerun with the envelope cache, share of the cold run", input, jobs,
                        "%");
    rerun.ours = warm && cold ? *warm / *cold * 100 : NAN;
    bench::printFigure(rerun.oursAtMost(5.0, "< 5% of the cold run"));
    return cold && warm && peer;
}

// Long recordings through the meeting audio layer against the ffmpeg program doing the same work:
// a WAV import (decode, AAC encode, read-back check), an AAC import (packet copy, read-back check)
// and a two-track export (decode both, mix at 0.7, AAC encode). Each is timed over the same files,
// and the peak resident memory of the whole run is reported, which stays flat with the length.

#include "common/BenchFigure.h"
#include "MediaTools.h"

#include "meetingaudio/ImportedTrack.h"
#include "meetingaudio/MeetingAudioMixdown.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace sayloom;
using sayloom::testing::runTool;
using namespace Qt::StringLiterals;

namespace {

// The best of `rounds` runs, in seconds.
double bestOf(int rounds, const std::function<void()> &work)
{
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void report(const std::string &what, const std::string &input, double ours, std::optional<double> peer)
{
    bench::Figure figure("audio", what, input, 1, "s");
    figure.ours = ours;
    figure.peer = peer;
    figure.ratioAtMost(1.2, "<= 1.2x");
    bench::printFigure(figure);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int minutes = bench::environmentNumber("SAYLOOM_BENCH_MINUTES", 60);
    const int rounds = bench::environmentNumber("SAYLOOM_BENCH_ROUNDS", 1);
    const std::string input = std::to_string(minutes) + " min";
    QTemporaryDir folder;
    const QString seconds = QString::number(minutes * 60);
    const QString mic = folder.filePath(u"mic.wav"_s);
    const QString system = folder.filePath(u"system.wav"_s);
    const QString aac = folder.filePath(u"system.m4a"_s);
    // Noise is the hardest material for the encoder; speech-like levels.
    if (!runTool(u"sox"_s, {u"-n"_s, u"-r"_s, u"48000"_s, u"-c"_s, u"1"_s, mic, u"synth"_s, seconds, u"pinknoise"_s, u"vol"_s, u"0.2"_s})
        || !runTool(u"sox"_s, {u"-n"_s, u"-r"_s, u"48000"_s, u"-c"_s, u"2"_s, system, u"synth"_s, seconds, u"brownnoise"_s, u"vol"_s, u"0.2"_s})
        || !runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-i"_s, system, u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"64k"_s, aac})) {
        std::fprintf(stderr, "bench_audio: sox and ffmpeg are needed to make the material\n");
        return 1;
    }
    const QString root = folder.filePath(u"Recordings"_s);
    const QString peerOut = folder.filePath(u"peer.m4a"_s);
    int serial = 0;

    const double wavOurs = bestOf(rounds, [&] {
        const QString name = u"W%1"_s.arg(++serial);
        ImportedTrack::storeTrack(system, root, name, true);
        QDir(root + u'/' + name).removeRecursively();
    });
    const double wavPeer = bestOf(rounds, [&] {
        runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-i"_s, system, u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"64k"_s, peerOut});
        runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-i"_s, peerOut, u"-f"_s, u"null"_s, u"-"_s});
    });
    report("WAV import (encode, read back)", input, wavOurs, wavPeer);

    const double aacOurs = bestOf(rounds, [&] {
        const QString name = u"A%1"_s.arg(++serial);
        ImportedTrack::storeTrack(aac, root, name, true);
        QDir(root + u'/' + name).removeRecursively();
    });
    const double aacPeer = bestOf(rounds, [&] {
        runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-i"_s, aac, u"-map"_s, u"0:a:0"_s, u"-c"_s, u"copy"_s, peerOut});
        runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-i"_s, peerOut, u"-f"_s, u"null"_s, u"-"_s});
    });
    report("AAC import (copy, read back)", input, aacOurs, aacPeer);

    const QString exported = folder.filePath(u"export.m4a"_s);
    const double exportOurs = bestOf(rounds, [&] {
        MeetingAudioMixdown::exportMeeting(mic, system, exported, std::nullopt, std::nullopt);
    });
    const double exportPeer = bestOf(rounds, [&] {
        runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-i"_s, mic, u"-i"_s, system, u"-filter_complex"_s,
                              u"[0:a]aformat=channel_layouts=stereo,volume=0.7[a];[1:a]volume=0.7[b];"
                              "[a][b]amix=inputs=2:duration=longest:normalize=0"_s,
                              u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"64k"_s, peerOut});
        runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-i"_s, peerOut, u"-f"_s, u"null"_s, u"-"_s});
    });
    report("two-track export (mix, encode, read back)", input, exportOurs, exportPeer);

    bench::Figure memory("audio", "peak resident memory of the whole run", input, 1, "MB");
    memory.ours = peakMegabytes();
    memory.oursAtMost(300, "<= 300 MB at any length");
    bench::printFigure(memory);
    return 0;
}

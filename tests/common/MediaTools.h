#pragma once

#include "audio/AudioFileReader.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cmath>

namespace sayloom::testing {

// Runs a media tool (sox, ffmpeg, espeak-ng) to its end; true when it exited normally with 0.
inline bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// What ffprobe prints for the arguments (quiet, errors only), trimmed.
inline QString probeText(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), QStringList{QStringLiteral("-v"), QStringLiteral("error")} + arguments);
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Where the sound starts: the start of the first 10 ms window from `after` seconds on whose RMS
// is above 0.05 (channels averaged); -1 when there is none.
inline double soundOnset(const QString &path, double after = 0)
{
    const std::vector<float> samples =
        AudioFileReader::readMonoSamples(path, CancellationToken(), AudioFileReader::ChannelMix::average);
    const size_t window = AudioFileReader::sampleRate / 100;
    for (size_t start = size_t(after * AudioFileReader::sampleRate); start + window <= samples.size(); start += window) {
        double energy = 0;
        for (size_t i = start; i < start + window; ++i)
            energy += double(samples[i]) * samples[i];
        if (std::sqrt(energy / double(window)) > 0.05)
            return double(start) / AudioFileReader::sampleRate;
    }
    return -1;
}

} // namespace sayloom::testing

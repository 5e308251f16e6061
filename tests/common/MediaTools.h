#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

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

} // namespace sayloom::testing

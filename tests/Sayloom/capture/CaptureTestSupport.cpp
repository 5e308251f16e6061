#include "CaptureTestSupport.h"

#include "TestSupport.h"
#include "capture/CaptureClock.h"

#include <QDir>
#include <QProcess>

#include <algorithm>

namespace sayloom::testing {

LifecycleLines::LifecycleLines()
{
    RecordingLifecycleLog::setWriter([this](const QString &line) {
        std::lock_guard guard(m_mutex);
        m_lines << line;
    });
}

LifecycleLines::~LifecycleLines() { RecordingLifecycleLog::setWriter({}); }

QStringList LifecycleLines::lines() const
{
    std::lock_guard guard(m_mutex);
    return m_lines;
}

bool LifecycleLines::contains(const QString &fragment) const { return count(fragment) > 0; }

int LifecycleLines::count(const QString &fragment) const
{
    std::lock_guard guard(m_mutex);
    int found = 0;
    for (const QString &line : m_lines)
        found += line.contains(fragment) ? 1 : 0;
    return found;
}

bool insideSoundServer() { return !qEnvironmentVariableIsEmpty("PULSE_SERVER"); }

QString speak(const QString &folder, const QString &name, const QString &text)
{
    const QString path = QDir(folder).filePath(name);
    run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("ru"), QStringLiteral("-w"), path, text});
    return path;
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(20000);
    EXPECT_TRUE(finished) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << " " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool waitUntilPlaying(qint64 processId)
{
    const QString owner = QStringLiteral("application.process.id = \"%1\"").arg(processId);
    return waitUntil(
        [&] {
            QProcess pactl;
            pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
            if (!pactl.waitForFinished(5000))
                return false;
            const QStringList inputs = QString::fromUtf8(pactl.readAllStandardOutput()).split(QStringLiteral("Sink Input #"));
            return std::any_of(inputs.begin(), inputs.end(), [&](const QString &input) {
                return input.contains(owner) && input.contains(QStringLiteral("Corked: no"));
            });
        });
}

void runFor(double seconds)
{
    const double end = monotonicNow() + seconds;
    waitUntil([end] { return monotonicNow() >= end; }, std::chrono::milliseconds(int(seconds * 1000) + 5000));
}

double monotonicNow() { return CaptureClock::monotonicSeconds(); }

} // namespace sayloom::testing

#pragma once

#include "capture/RecordingLifecycleLog.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace sayloom::testing {

// Collects the recording lifecycle lines written while it lives.
class LifecycleLines {
public:
    LifecycleLines();
    ~LifecycleLines();
    QStringList lines() const;
    bool contains(const QString &fragment) const;
    int count(const QString &fragment) const;

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

bool insideSoundServer();
// Writes speech with espeak-ng into a WAV file.
QString speak(const QString &folder, const QString &name, const QString &text);
// Runs a command to its end and answers its standard output; fails the test on a bad exit.
QString run(const QString &program, const QStringList &arguments);
// Waits until the sound server plays a stream of the given process (its sink input exists and is
// not corked); false when none comes within 20 s.
bool waitUntilPlaying(qint64 processId);
// Lets the event loop run for the given time (a recording has to last that long).
void runFor(double seconds);
double monotonicNow();

} // namespace sayloom::testing

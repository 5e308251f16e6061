#pragma once

#include "TestSupport.h"

#include "settings/AppSettings.h"
#include "settings/PersistentSettingsStore.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace sayloom::testing {

// The stand-in call application ("zoom" on the sound server), playing `farSide` into the
// speakers while it records from the microphone.
class CallApplication {
public:
    explicit CallApplication(const QString &farSide)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_PROP_OVERRIDE"),
                           QStringLiteral("application.name=Zoom application.process.binary=zoom"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(SAYLOOM_SOURCE_DIR "/tests/Sayloom/recording/call_application.py"), farSide});
        m_started = waitUntil([this] {
            return m_process.state() == QProcess::NotRunning || m_process.readAllStandardOutput().contains("CALL");
        }) && m_process.state() == QProcess::Running;
    }
    ~CallApplication() { hangUp(); }
    bool started() const { return m_started; }
    void hangUp()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    bool m_started = false;
};

// Settings for a sandboxed program that records a call by itself: settings of its own make the
// install an existing one, whose automatic start is off unless the user turned it on; `more` adds
// the test's own.
inline void recordCallsAutomatically(const QString &settingsFile, const std::function<void(SettingsStore &)> &more = {})
{
    PersistentSettingsStore settings(settingsFile);
    settings.setBool(AppSettings::autoStartKey, true);
    settings.setBool(AppSettings::onboardingAskedNameKey, true);
    if (more)
        more(settings);
}

// The recording lifecycle log of a sandboxed program, read back as the test goes.
class ProgramLifecycleLog {
public:
    explicit ProgramLifecycleLog(const QString &dataFolder) : m_file(dataFolder + QStringLiteral("/recording-lifecycle.log")) {}
    QByteArray text() const
    {
        QFile file(m_file);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool has(const QString &line) const { return text().contains(line.toUtf8()); }
    // Waits until the program records the stand-in call's audio (or ended); answers whether it does.
    bool waitForCallRecording(const std::function<bool()> &programRuns) const
    {
        return waitUntil([&] { return has(QStringLiteral("системная дорожка: приложения звонка: [zoom]")) || !programRuns(); })
               && programRuns();
    }

private:
    QString m_file;
};

} // namespace sayloom::testing

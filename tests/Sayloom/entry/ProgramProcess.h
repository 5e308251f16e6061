#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace sayloom::testing {

// A private home for the program under test: its own HOME, XDG folders and runtime folder, and
// the offscreen platform, so that each test sees only the copies it started.
class Sandbox {
public:
    Sandbox();
    QString home() const;
    QString runtimeFolder() const;      // $XDG_RUNTIME_DIR
    QString instanceFolder() const;     // $XDG_RUNTIME_DIR/sayloom
    QString dataHome() const;           // $XDG_DATA_HOME
    QString dataFolder() const;         // the program's data folder in it
    QString storeFile() const;          // the store in the data folder
    int snapshotCount() const;          // the store's snapshots in the data folder's "Backups"
    QString settingsFile() const;       // the settings file of a normal run
    QString path(const QString &relative) const;
    QProcessEnvironment environment() const;
    // The folder the program runs in (its relative paths resolve there); empty: the test's own.
    void setWorkingDirectory(const QString &folder) { m_workingDirectory = folder; }
    const QString &workingDirectory() const { return m_workingDirectory; }

private:
    QTemporaryDir m_dir;
    QString m_workingDirectory;
};

struct RunResult {
    int exitCode = -1;
    bool finished = false;
    QString standardOutput;
    QString standardError;
};

// The real executable, next to the test build.
QString programPath();

// How long a run may take before it counts as hung. A busy machine makes a run slow, not wrong,
// so the only bound is one that stops a hung program just before the test runner's own limit
// (300 s a test) would, so that the failure names the command.
inline constexpr std::chrono::milliseconds programHangLimit = std::chrono::seconds(280);

// A started `sayloom` process whose output is collected while the test waits.
class ProgramProcess {
public:
    ProgramProcess(const Sandbox &sandbox, const QStringList &arguments, std::optional<mode_t> umask = std::nullopt);
    ~ProgramProcess();

    qint64 processId() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Waits (serving the event loop) until the standard error holds `text`.
    bool waitForError(const QString &text, std::chrono::milliseconds timeout = programHangLimit);
    bool waitForExit(std::chrono::milliseconds timeout = programHangLimit);
    QString standardError();
    QString standardOutput();
    int exitCode() const { return m_process.exitCode(); }
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }
    void terminate();

private:
    void collect();

    QProcess m_process;
    QByteArray m_output;
    QByteArray m_error;
};

// Copies a file into the sandbox, making the folders on the way; false when the copy failed.
bool placeFile(const QString &source, const QString &target);

// Places the quiet Whisper test model where the engine finds the model "tiny" (select it with
// SAYLOOM_WHISPER_MODEL=tiny). It ends every window at once: tests of a command's lines use it,
// because the plain random model's decoding work swings by orders of magnitude between machines.
bool placeQuietWhisperModel(const Sandbox &sandbox);

// Writes a store file that is no SQLite database into the sandbox's data folder; false when it
// could not be written.
bool placeUnreadableStore(const Sandbox &sandbox);

// "name: meetings of the prints" for every person of the sandbox's store, sorted: the first 8
// characters of each print's meeting id ("—" for none), the owner's name marked with "*".
QStringList peopleAndPrints(const Sandbox &sandbox);

// Runs the program to its end.
RunResult runProgram(const Sandbox &sandbox, const QStringList &arguments,
                     std::chrono::milliseconds timeout = programHangLimit);

} // namespace sayloom::testing

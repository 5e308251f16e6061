#include "ProgramProcess.h"

#include "foundation/UuidText.h"
#include "records/Records.h"
#include "storage/PersistenceController.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace sayloom::testing {

Sandbox::Sandbox()
{
    QDir root(m_dir.path());
    for (const char *folder : {"home/.config", "home/.local/share", "home/.cache", "run"})
        root.mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(runtimeFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString Sandbox::home() const { return path(u"home"_s); }
QString Sandbox::runtimeFolder() const { return path(u"run"_s); }
QString Sandbox::instanceFolder() const { return path(u"run/sayloom"_s); }
QString Sandbox::dataHome() const { return path(u"home/.local/share"_s); }
QString Sandbox::dataFolder() const { return path(u"home/.local/share/Sayloom"_s); }
QString Sandbox::storeFile() const { return path(u"home/.local/share/Sayloom/default.store"_s); }

int Sandbox::snapshotCount() const
{
    const QStringList entries = QDir(dataFolder() + QStringLiteral("/Backups")).entryList(QDir::Files);
    return int(PersistenceController::snapshotStamps(entries, QStringLiteral("default.store")).size());
}
QString Sandbox::settingsFile() const { return path(u"home/.config/Sayloom/settings.json"_s); }
QString Sandbox::path(const QString &relative) const { return QDir(m_dir.path()).filePath(relative); }

QProcessEnvironment Sandbox::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home());
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtimeFolder());
    environment.insert(u"XDG_CONFIG_HOME"_s, path(u"home/.config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, dataHome());
    environment.insert(u"XDG_CACHE_HOME"_s, path(u"home/.cache"_s));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // The sandbox is the isolation: inside it the program runs as on a user's machine, with its
    // settings file, data folder, runtime folder and desktop entry.
    environment.remove(u"SAYLOOM_ISOLATED_RUN"_s);
    return environment;
}

QString programPath()
{
    return QStringLiteral(SAYLOOM_BINARY_DIR "/Sayloom/sayloom");
}

ProgramProcess::ProgramProcess(const Sandbox &sandbox, const QStringList &arguments, std::optional<mode_t> umask)
{
    m_process.setProcessEnvironment(sandbox.environment());
    if (!sandbox.workingDirectory().isEmpty())
        m_process.setWorkingDirectory(sandbox.workingDirectory());
    if (umask) {
        const mode_t mask = *umask;
        m_process.setChildProcessModifier([mask] { ::umask(mask); });
    }
    m_process.start(programPath(), arguments);
    m_process.waitForStarted();
}

ProgramProcess::~ProgramProcess()
{
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void ProgramProcess::collect()
{
    m_output += m_process.readAllStandardOutput();
    m_error += m_process.readAllStandardError();
}

bool ProgramProcess::waitForError(const QString &text, std::chrono::milliseconds timeout)
{
    const QByteArray wanted = text.toUtf8();
    return waitUntil([&] {
        collect();
        return m_error.contains(wanted);
    }, timeout);
}

bool ProgramProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const bool finished = m_process.state() == QProcess::NotRunning
                          || m_process.waitForFinished(static_cast<int>(timeout.count()));
    collect();
    return finished;
}

QString ProgramProcess::standardError()
{
    collect();
    return QString::fromUtf8(m_error);
}

QString ProgramProcess::standardOutput()
{
    collect();
    return QString::fromUtf8(m_output);
}

void ProgramProcess::terminate()
{
    m_process.terminate();
    waitForExit();
}

bool placeFile(const QString &source, const QString &target)
{
    return QDir().mkpath(QFileInfo(target).absolutePath()) && QFile::copy(source, target);
}

bool placeQuietWhisperModel(const Sandbox &sandbox)
{
    return placeFile(testModelPath(u"tiny-whisper-quiet.bin"_s),
                     sandbox.dataHome() + u"/Sayloom/Models/whisper/tiny/ggml-model.bin"_s);
}

bool placeUnreadableStore(const Sandbox &sandbox)
{
    QDir().mkpath(sandbox.dataFolder());
    QFile garbage(sandbox.storeFile());
    return garbage.open(QIODevice::WriteOnly) && garbage.write(QByteArray(8192, 'x')) == 8192;
}

QStringList peopleAndPrints(const Sandbox &sandbox)
{
    std::shared_ptr<ModelContainer> container = ModelContainer::open(ArchiveSchema::schema(), sandbox.storeFile());
    QStringList lines;
    for (const Speaker &speaker : container->mainContext().fetch(FetchDescriptor<Speaker>{})) {
        QStringList sources;
        for (const Voiceprint &print : speaker.voiceprints())
            sources.append(print.meetingID ? uuidText(*print.meetingID).left(8) : u"—"_s);
        lines.append(speaker.name() + (speaker.isLocalUser() ? u"*"_s : QString()) + u": "_s + sources.join(u','));
    }
    lines.sort();
    return lines;
}

RunResult runProgram(const Sandbox &sandbox, const QStringList &arguments, std::chrono::milliseconds timeout)
{
    ProgramProcess process(sandbox, arguments);
    RunResult result;
    result.finished = process.waitForExit(timeout);
    result.exitCode = process.exitCode();
    result.standardOutput = process.standardOutput();
    result.standardError = process.standardError();
    return result;
}

} // namespace sayloom::testing

#include "GitBackend.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

// How long a stopped git group gets between SIGTERM and SIGKILL.
constexpr int terminateGraceMilliseconds = 2000;

QProcessEnvironment gitEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GIT_TERMINAL_PROMPT"_s, u"0"_s);
    const QString ssh = environment.value(u"GIT_SSH_COMMAND"_s);
    environment.insert(u"GIT_SSH_COMMAND"_s,
                       ssh.isEmpty() ? u"ssh -oBatchMode=yes"_s : ssh + u" -oBatchMode=yes"_s);
    environment.insert(u"GIT_CONFIG_NOSYSTEM"_s, u"0"_s);
    environment.insert(u"GIT_ASKPASS"_s, QString());
    environment.insert(u"SSH_ASKPASS"_s, QString());
    environment.insert(u"SSH_ASKPASS_REQUIRE"_s, u"never"_s);
    return environment;
}

void stopGroup(QProcess &process)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGTERM);
    if (!process.waitForFinished(terminateGraceMilliseconds)) {
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        process.waitForFinished(-1);
    }
    // Children of git that outlived it in the group.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
}

bool removePath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        return QFile::remove(path);
    if (info.isDir())
        return QDir(path).removeRecursively();
    return true;
}

} // namespace

GitBackend::GitError::GitError(QString command_, int status_, QString output_)
    : Error([&] {
          QString text = u"git "_s + command_ + u" завершился с кодом "_s + QString::number(status_);
          const QString trimmed = output_.trimmed();
          if (!trimmed.isEmpty())
              text += u": "_s + trimmed;
          return text;
      }()),
      command(std::move(command_)), status(status_), output(std::move(output_))
{
}

GitBackend::SetupError GitBackend::SetupError::unsupportedRemote(const QString &address)
{
    return {Kind::unsupportedRemote, u"Адрес репозитория не поддерживается: «"_s + address
                                         + u"». Допустимы https://, ssh://, git://, file://, "_s
                                         + u"запись вида user@host:path и абсолютный путь."_s};
}

GitBackend::SetupError GitBackend::SetupError::gitMissing()
{
    return {Kind::gitMissing, u"Не найден git. Установите его из пакетов системы (например, apt install git)."_s};
}

bool GitBackend::isSupportedRemote(const QString &address)
{
    const QString text = address.trimmed();
    if (text.isEmpty() || text.startsWith(u'-') || text.contains(u"::"))
        return false;
    const QString lower = text.toLower();
    for (const char16_t *scheme : {u"https://", u"ssh://", u"git://", u"file://"}) {
        if (lower.startsWith(QStringView(scheme)))
            return true;
    }
    if (text.startsWith(u'/'))
        return true;
    const qsizetype at = text.indexOf(u'@');
    return at > 0 && text.indexOf(u':', at + 1) > at;
}

QString GitBackend::gitProgram()
{
    return QStandardPaths::findExecutable(u"git"_s);
}

QString GitBackend::run(const QStringList &arguments, const QString &folder) const
{
    const QString program = gitProgram();
    if (program.isEmpty())
        throw SetupError::gitMissing();
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder.isEmpty() ? workdir : folder);
    process.setProcessEnvironment(gitEnvironment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(-1))
        throw GitError(arguments.join(u' '), -1, process.errorString());
    const int limit = int(std::max(0.0, timeout) * 1000.0);
    if (!process.waitForFinished(limit) && process.state() != QProcess::NotRunning) {
        stopGroup(process);
        throw GitError(arguments.join(u' '), -1,
                       u"превышено время ожидания ("_s + QString::number(qint64(timeout)) + u" с)"_s);
    }
    const QByteArray bytes = process.readAll();
    QString output = QString::fromUtf8(bytes);
    if (output.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD"))
        output.clear();
    if (process.exitStatus() != QProcess::NormalExit)
        throw GitError(arguments.join(u' '), -1, output);
    if (process.exitCode() != 0)
        throw GitError(arguments.join(u' '), process.exitCode(), output);
    return output;
}

bool GitBackend::remoteBranchExists() const
{
    try {
        run({u"rev-parse"_s, u"--verify"_s, u"--quiet"_s, u"origin/"_s + branch});
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void GitBackend::prepare() const
{
    if (gitProgram().isEmpty())
        throw SetupError::gitMissing();
    if (!isSupportedRemote(remoteURL))
        throw SetupError::unsupportedRemote(remoteURL);
    bool needsClone = !QFileInfo::exists(workdir + u"/.git"_s);
    if (!needsClone) {
        try {
            needsClone = run({u"remote"_s, u"get-url"_s, u"origin"_s}).trimmed() != remoteURL;
        } catch (const GitError &) {
            needsClone = true;
        }
    }
    if (needsClone) {
        const QFileInfo target(workdir);
        if (!QDir().mkpath(target.absolutePath()))
            throw FileError(u"Не удалось создать папку «"_s + target.absolutePath() + u"»."_s);
        if ((target.exists() || target.isSymLink()) && !removePath(workdir))
            throw FileError(u"Не удалось убрать старую копию каталога «"_s + workdir + u"»."_s);
        run({u"clone"_s, u"--"_s, remoteURL, target.absoluteFilePath()}, target.absolutePath());
    }
    try {
        run({u"rev-parse"_s, u"--verify"_s, u"HEAD"_s});
        return;
    } catch (const GitError &) {
    }
    if (remoteBranchExists())
        run({u"checkout"_s, u"-B"_s, branch, u"origin/"_s + branch});
    else
        run({u"checkout"_s, u"-B"_s, branch});
}

void GitBackend::pull() const
{
    if (gitProgram().isEmpty())
        throw SetupError::gitMissing();
    run({u"fetch"_s, u"origin"_s});
    if (!remoteBranchExists())
        return;
    try {
        // The merge commit needs a committer; like the own commits it is named on the command line only.
        run({u"-c"_s, u"user.name=Sayloom"_s, u"-c"_s, u"user.email="_s + committerEmail, u"merge"_s, u"--no-edit"_s,
             u"origin/"_s + branch});
    } catch (const GitError &) {
        try {
            run({u"merge"_s, u"--abort"_s});
        } catch (const GitError &) {
        }
        throw;
    }
}

bool GitBackend::commitAndPush(const QString &message, const QStringList &paths) const
{
    if (gitProgram().isEmpty())
        throw SetupError::gitMissing();
    QStringList present;
    for (const QString &path : paths) {
        const QFileInfo info(workdir + u'/' + path);
        bool tracked = false;
        if (!info.exists() && !info.isSymLink()) {
            try {
                tracked = !run({u"ls-files"_s, u"--"_s, path}).trimmed().isEmpty();
            } catch (const GitError &) {
            }
        }
        if (info.exists() || info.isSymLink() || tracked)
            present.append(path);
    }
    if (present.isEmpty())
        return false;
    run(QStringList{u"add"_s, u"-A"_s, u"--"_s} + present);
    QString staged;
    try {
        staged = run({u"diff"_s, u"--cached"_s, u"--name-only"_s});
    } catch (const GitError &) {
    }
    if (staged.trimmed().isEmpty())
        return false;
    run({u"-c"_s, u"user.name=Sayloom"_s, u"-c"_s, u"user.email="_s + committerEmail, u"commit"_s, u"-m"_s, message});
    const QStringList push{u"push"_s, u"origin"_s, u"HEAD:"_s + branch};
    try {
        run(push);
        return true;
    } catch (const GitError &) {
    }
    pull();
    run(push);
    return true;
}

} // namespace sayloom

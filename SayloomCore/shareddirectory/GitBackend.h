#pragma once

#include "foundation/Error.h"

#include <QString>
#include <QStringList>

namespace sayloom {

// Keeps the directory's working copy in step with the team repository through the git program on
// PATH, one command at a time, never through a shell. The user's ssh configuration, agent and
// credential helpers work as in their own git; nothing prompts: a missing credential fails.
struct GitBackend {
    class GitError : public Error {
    public:
        GitError(QString command, int status, QString output);
        QString command;
        int status = 0;
        QString output;
    };

    class SetupError : public Error {
    public:
        enum class Kind { unsupportedRemote, gitMissing };
        static SetupError unsupportedRemote(const QString &address);
        static SetupError gitMissing();
        Kind kind() const { return m_kind; }

    private:
        SetupError(Kind kind, QString message) : Error(std::move(message)), m_kind(kind) {}
        Kind m_kind;
    };

    // A file-system step of preparing the working copy failed.
    class FileError : public Error {
    public:
        using Error::Error;
    };

    QString remoteURL;
    QString workdir;
    QString branch = QStringLiteral("main");
    double timeout = 60;

    static inline const QString committerEmail = QStringLiteral("sayloom@directory.invalid");

    static bool isSupportedRemote(const QString &address);
    // The git program found on PATH, or empty.
    static QString gitProgram();

    // Clones when there is no working copy, or when its "origin" is not `remoteURL` (nothing may
    // go to a repository the user no longer names); creates the branch in a clone of an empty
    // repository.
    void prepare() const;
    // Fetches and merges; a merge that fails is aborted before its error is passed on.
    void pull() const;
    // Stages only the given paths (relative to the working copy), commits them and pushes; false
    // when there was nothing to commit. A refused push is followed by one pull and one more push.
    bool commitAndPush(const QString &message, const QStringList &paths) const;
    bool remoteBranchExists() const;
    // Runs one git command; at the time limit its whole process group is stopped and reaped.
    QString run(const QStringList &arguments, const QString &folder = {}) const;
};

} // namespace sayloom

#pragma once

#include "SharedDirectory.h"

#include <QList>
#include <QString>

#include <utility>

namespace sayloom {

// The file-level view of one working copy of the team directory: "directory.json", "README.md"
// and one sealed log per contributor under "contributors/". Knows nothing of git or settings;
// nothing is cached, every operation reads the disk again.
struct SharedDirectoryRepo {
    class RepoError : public Error {
    public:
        enum class Kind { noManifest, unsafeFolder, writeFailed };
        static RepoError noManifest();
        // "contributors/" or the own folder is not a real folder inside the working copy.
        static RepoError unsafeFolder(const QString &path);
        static RepoError writeFailed(const QString &path);
        Kind kind() const { return m_kind; }

    private:
        RepoError(Kind kind, QString message) : Error(std::move(message)), m_kind(kind) {}
        Kind m_kind;
    };

    struct ReadResult {
        QList<SharedDirectory::ContributorLog> logs;
        QList<std::pair<QString, QString>> unreadable; // contributor id, reason
    };

    QString root;
    QString teamKey;
    QString contributorID;

    static inline const QString manifestFile = QStringLiteral("directory.json");
    static inline const QString readmeFile = QStringLiteral("README.md");
    static inline const QString contributorsFolder = QStringLiteral("contributors");
    static inline const QString logFile = QStringLiteral("facts.jsonl.enc");
    static QString readmeText();

    // The paths (relative to `root`) that this installation ever writes: the only ones it stages.
    QStringList ownPaths() const;
    QString ownFolder() const;
    QString ownLogPath() const;

    SharedDirectory::DirectoryManifest openOrCreate() const;
    // Contributor folders in sorted order, so that every installation resolves the same way.
    ReadResult readAll() const;
    void append(const QList<SharedDirectory::Fact> &facts) const;
    void writeOwnLog(const QList<SharedDirectory::Fact> &facts) const;
    void writeReadme() const;
    void removeOwnLog() const;

    SharedDirectory::DirectoryManifest readManifest() const;
    // The own log's facts; none when there is no own log file; throws when it cannot be opened.
    QList<SharedDirectory::Fact> ownFacts(const SharedDirectory::DirectoryManifest &manifest) const;

private:
    void checkOwnFolders() const;
};

} // namespace sayloom

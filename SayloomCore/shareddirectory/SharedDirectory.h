#pragma once

#include "foundation/Date.h"
#include "foundation/Error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

// The team directory's plain forms: the manifest "directory.json", the facts of a contributor's
// log (JSON Lines) and the people merged from all logs. Every installation appends its facts to
// its own log; `resolve` turns all logs into records afresh on every read.
namespace SharedDirectory {

enum class FactKind { voiceprint, alias, profile, same, distinct, revoke };

QString rawValue(FactKind kind);
std::optional<FactKind> factKind(const QString &raw);

struct Fact {
    FactKind t = FactKind::voiceprint;
    Date at;
    std::optional<QUuid> record{};
    std::optional<QUuid> a{};
    std::optional<QUuid> b{};
    std::optional<QString> emb{};
    std::optional<QString> hash{};
    std::optional<QString> label{};
    std::optional<QString> role{};
    std::optional<QString> company{};
    std::optional<QString> department{};

    bool isWellFormed() const;
    bool operator==(const Fact &) const = default;
};

struct ContributorLog {
    QString contributorID;
    QList<Fact> facts;
    bool operator==(const ContributorLog &) const = default;
};

inline const QString manifestFormat = QStringLiteral("sayloom.directory");

struct DirectoryManifest {
    QString format = manifestFormat;
    qint64 version = 1;
    qint64 keyVersion = 1;
    QString salt;
    bool operator==(const DirectoryManifest &) const = default;
};

struct ResolvedPrint {
    QList<float> embedding;
    QString hash;
    QString contributorID;
    Date addedAt;
    bool operator==(const ResolvedPrint &) const = default;
};

struct ResolvedAlias {
    QString label;
    QSet<QString> contributors;
    int printWeight = 0;
    bool operator==(const ResolvedAlias &) const = default;
};

struct ResolvedRecord {
    QUuid id;
    QList<QUuid> memberIDs;
    QList<ResolvedPrint> prints;
    QList<ResolvedAlias> aliases;
    std::optional<QString> role{};
    std::optional<QString> company{};
    std::optional<QString> department{};

    QSet<QString> contributorIDs() const;
    bool operator==(const ResolvedRecord &) const = default;
};

class DirectoryError : public Error {
public:
    enum class Kind { unsupportedVersion, notADirectory };
    static DirectoryError unsupportedVersion(qint64 version);
    static DirectoryError notADirectory();
    Kind kind() const { return m_kind; }

private:
    DirectoryError(Kind kind, QString message) : Error(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

// Throws SimpleError for text that is not a manifest object, DirectoryError for another format or
// a newer version.
DirectoryManifest decodeManifest(const QByteArray &bytes);
QByteArray encodeManifest(const DirectoryManifest &manifest);
QByteArray encodeFacts(const QList<Fact> &facts);
QList<Fact> decodeFacts(const QByteArray &plaintext);

// SHA-256 of the embedding's little-endian float bytes, 64 lower-case hexadecimal digits.
QString printHash(const QList<float> &embedding);
// The canonical upper-case text of a record id.
QString recordText(const QUuid &id);

// ---- Resolution -------------------------------------------------------------------------------

struct Pair {
    QUuid low;
    QUuid high;
    static Pair of(const QUuid &a, const QUuid &b);
    bool operator==(const Pair &) const = default;
};
size_t qHash(const Pair &pair, size_t seed = 0);

struct Revocations {
    QSet<QString> records;
    QSet<QString> prints;
};

using PrintsByRecord = QHash<QUuid, QList<ResolvedPrint>>;
using Votes = QHash<QUuid, QHash<QString, QSet<QString>>>;                    // record → label → contributors
using ProfileVotes = QHash<QUuid, QHash<QString, QHash<QString, QSet<QString>>>>; // record → field → value → contributors
using Groups = QHash<QUuid, QList<QUuid>>;

QList<ResolvedRecord> resolve(const QList<ContributorLog> &logs);
Revocations collectRevocations(const QList<ContributorLog> &logs);
Groups groupRecords(const QSet<QUuid> &known, const PrintsByRecord &prints, const QHash<Pair, QSet<QString>> &sameVotes,
                    const QSet<Pair> &distinct);
QList<ResolvedRecord> buildRecords(const Groups &groups, const PrintsByRecord &prints, const Votes &aliasVotes,
                                   const ProfileVotes &profileVotes);
std::optional<QString> majorityValue(const QString &field, const QHash<QString, QHash<QString, QSet<QString>>> &votes);

} // namespace SharedDirectory

} // namespace sayloom

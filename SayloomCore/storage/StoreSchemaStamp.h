#pragma once

#include "foundation/Date.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace sayloom {

struct Schema;

// The file ".schema-stamp" beside the store: the fingerprint of the schema that last opened the
// store, with the version and build of the program that wrote it. It makes visible that a newer
// build changed the store under an older copy that is still running.
//
// File form, one compact JSON object: {"fingerprint":"<24 hex>","appVersion":"…","build":"…",
// "writtenAt":<seconds since 2001-01-01 00:00 UTC>}. A file that lacks a member, has another
// type in one or is not JSON counts as no stamp.
namespace StoreSchemaStamp {

struct Stamp {
    QString fingerprint;
    QString appVersion;   // "—" when unknown
    QString build;        // "—" when unknown
    Date writtenAt;

    bool operator==(const Stamp &) const = default;

    // The stamp this program writes now. Version: the application's version; build: the
    // application's "applicationBuild" property; either "—" when not set.
    static Stamp current(const QString &fingerprint, Date now);
    static Stamp current(const QString &fingerprint, const std::optional<QString> &appVersion,
                         const std::optional<QString> &build, Date now);
};

// ".schema-stamp" in the store file's folder.
QString url(const QString &storeURL);
// The fingerprint of a schema: its entity names with their property names.
QString fingerprint(const Schema &schema);
// Lines "Entity:prop1,prop2" (names sorted by character code), the lines sorted and joined with
// ";", SHA-256 of its UTF-8 bytes, the first 24 lowercase hexadecimal digits. Neither the order of
// entities nor of properties matters.
QString fingerprint(const QList<std::pair<QString, QStringList>> &entities);

std::optional<Stamp> read(const QString &path);
// Writes atomically (a temporary file, then a rename); failures are ignored.
void write(const Stamp &stamp, const QString &path);

// 2001-01-01 00:00 UTC in seconds since 1970: the epoch of "writtenAt".
inline constexpr double referenceEpoch = 978307200.0;

} // namespace StoreSchemaStamp

} // namespace sayloom

#pragma once

#include "foundation/Date.h"
#include "foundation/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

class ModelContext;
class Speaker;

// The voiceprint exchange file: the named people of the archive with their voiceprints and three
// profile texts, as one pretty-printed JSON document with sorted keys, format
// "sayloom.voiceprints", version 3. Prints are the Base64 of their little-endian 32-bit floats.
namespace VoiceprintExchange {

inline const QString format = QStringLiteral("sayloom.voiceprints");
inline constexpr qint64 currentVersion = 3;
// A larger file is refused before it is parsed.
inline constexpr qint64 maximumFileSize = 64LL * 1024 * 1024;

struct VoiceprintExportFile {
    struct Print {
        QString embedding; // Base64
        bool operator==(const Print &) const = default;
    };
    struct Person {
        QString name;
        qint64 colorIndex = 0;
        QList<Print> voiceprints;
        std::optional<QString> role{};
        std::optional<QString> company{};
        std::optional<QString> department{};
        bool operator==(const Person &) const = default;
    };

    QString format;
    qint64 version = 0;
    Date exportedAt;
    qint64 dim = 0;
    QList<Person> people;

    bool operator==(const VoiceprintExportFile &) const = default;
};

// What an import did.
struct ImportReport {
    int created = 0;
    int merged = 0;
    int skipped = 0;
    int printsAdded = 0;
    bool operator==(const ImportReport &) const = default;
};

// The document is of another kind, or of a newer version.
class DecodeError : public Error {
public:
    enum class Case { unsupportedVersion, notVoiceprintFile };
    static DecodeError unsupportedVersion(qint64 version);
    static DecodeError notVoiceprintFile();

    Case kind() const { return m_case; }
    qint64 version() const { return m_version; }

private:
    DecodeError(Case kind, qint64 version, QString message);
    Case m_case;
    qint64 m_version = 0;
};

// The bytes are not a document of the expected shape (not JSON, a required key missing, a value
// of the wrong type, a date in another form).
class FormatError : public Error {
public:
    using Error::Error;
};

// The file could not be read or written.
class FileError : public Error {
public:
    using Error::Error;
};

// The people among `speakers` with a person's name and at least one print, in order.
VoiceprintExportFile export_(const QList<Speaker> &speakers, Date exportedAt);
QByteArray encode(const VoiceprintExportFile &file);
// Throws `FormatError`, then `DecodeError` (the format is checked before the version).
VoiceprintExportFile decode(const QByteArray &bytes);
// The components of one "embedding" text: strict Base64 of a whole number of 32-bit floats; none
// for anything else, including the empty text.
std::optional<QList<float>> floats(const QString &text);

// The export sequence: the named speakers of the context, exported at `now` and written
// atomically, readable by the owner only, to `path`. False when there is no print to export (then
// nothing is written); throws `FileError` when the file cannot be written, or the store's error
// when the speakers cannot be fetched.
bool exportToFile(ModelContext &context, const QString &path, Date now);
// Writes an encoded document atomically into a new file readable by its owner only, replacing
// `path` once complete; throws `FileError`, leaving an existing file at `path` as it was.
void writeFile(const QString &path, const QByteArray &bytes);
// "sayloom-voices-" + the local date of `now` as "yyyy-MM-dd" + ".json".
QString suggestedFileName(Date now);
// The reading step of the import sequence: the whole file, at most `maximumFileSize` bytes,
// decoded. Throws `FileError`, `FormatError` or `DecodeError`.
VoiceprintExportFile readFile(const QString &path);

} // namespace VoiceprintExchange

} // namespace sayloom

#include "storage/StoreSchemaStamp.h"

#include "store/Schema.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QVariant>

#include <algorithm>

namespace sayloom::StoreSchemaStamp {

namespace {
const QString unknownText = QStringLiteral("—");

bool byCharacterCode(const QString &a, const QString &b)
{
    // Code-unit order: upper-case letters before lower-case ones, as in byte order for ASCII.
    return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0;
}
} // namespace

Stamp Stamp::current(const QString &fingerprint, Date now)
{
    std::optional<QString> version;
    std::optional<QString> build;
    if (QCoreApplication *application = QCoreApplication::instance()) {
        const QString v = QCoreApplication::applicationVersion();
        if (!v.isEmpty())
            version = v;
        const QVariant b = application->property("applicationBuild");
        if (b.typeId() == QMetaType::QString && !b.toString().isEmpty())
            build = b.toString();
    }
    return current(fingerprint, version, build, now);
}

Stamp Stamp::current(const QString &fingerprint, const std::optional<QString> &appVersion,
                     const std::optional<QString> &build, Date now)
{
    return Stamp{fingerprint, appVersion.value_or(unknownText), build.value_or(unknownText), now};
}

QString url(const QString &storeURL)
{
    return QFileInfo(storeURL).dir().filePath(QStringLiteral(".schema-stamp"));
}

QString fingerprint(const QList<std::pair<QString, QStringList>> &entities)
{
    QStringList lines;
    for (const auto &[name, properties] : entities) {
        QStringList sorted = properties;
        std::sort(sorted.begin(), sorted.end(), byCharacterCode);
        lines.append(name + u':' + sorted.join(u','));
    }
    std::sort(lines.begin(), lines.end(), byCharacterCode);
    const QByteArray digest = QCryptographicHash::hash(lines.join(u';').toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex()).left(24);
}

QString fingerprint(const Schema &schema)
{
    QList<std::pair<QString, QStringList>> entities;
    for (EntitySchemaAccessor accessor : schema.entities) {
        const EntitySchema &entity = accessor();
        QStringList names;
        for (const PropertyMetadata &property : entity.properties())
            names.append(property.name);
        entities.append({entity.name(), names});
    }
    return fingerprint(entities);
}

std::optional<Stamp> read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue fingerprintValue = object.value(QStringLiteral("fingerprint"));
    const QJsonValue versionValue = object.value(QStringLiteral("appVersion"));
    const QJsonValue buildValue = object.value(QStringLiteral("build"));
    const QJsonValue writtenValue = object.value(QStringLiteral("writtenAt"));
    if (!fingerprintValue.isString() || !versionValue.isString() || !buildValue.isString() || !writtenValue.isDouble())
        return std::nullopt;
    return Stamp{fingerprintValue.toString(), versionValue.toString(), buildValue.toString(),
                 Date(writtenValue.toDouble() + referenceEpoch)};
}

void write(const Stamp &stamp, const QString &path)
{
    const QJsonObject object{{QStringLiteral("fingerprint"), stamp.fingerprint},
                             {QStringLiteral("appVersion"), stamp.appVersion},
                             {QStringLiteral("build"), stamp.build},
                             {QStringLiteral("writtenAt"), stamp.writtenAt.secondsSince1970() - referenceEpoch}};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    file.commit();
}

} // namespace sayloom::StoreSchemaStamp

#include "recognition/VoiceprintExchange.h"

#include "recognition/VoiceEmbedding.h"
#include "records/Speaker.h"
#include "storage/OwnerOnlyFiles.h"
#include "store/FetchDescriptor.h"
#include "store/ModelContext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QUuid>

#include <cmath>
#include <cstdio>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sayloom::VoiceprintExchange {
namespace {

// ---- Reading the document, key by key ----------------------------------------------------------

[[noreturn]] void malformed(const QString &detail)
{
    throw FormatError(u"Не удалось прочитать файл голосовых отпечатков: данные в неверном формате ("_s + detail + u")."_s);
}

QJsonValue required(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        malformed(u"нет поля «"_s + key + u'»' + where);
    return value;
}

QString text(const QJsonObject &object, const QString &key, const QString &where = {})
{
    const QJsonValue value = required(object, key, where);
    if (!value.isString())
        malformed(u"поле «"_s + key + u"» не строка"_s + where);
    return value.toString();
}

std::optional<QString> optionalText(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        malformed(u"поле «"_s + key + u"» не строка"_s + where);
    return value.toString();
}

qint64 integer(const QJsonObject &object, const QString &key, const QString &where = {})
{
    const QJsonValue value = required(object, key, where);
    const double number = value.toDouble(std::nan(""));
    // JSON keeps numbers as doubles: an integer is a whole number inside the 64-bit range.
    if (!value.isDouble() || !std::isfinite(number) || number != std::floor(number) || number < -0x1p63
        || number >= 0x1p63)
        malformed(u"поле «"_s + key + u"» не целое число"_s + where);
    return qint64(number);
}

QJsonArray array(const QJsonObject &object, const QString &key, const QString &where = {})
{
    const QJsonValue value = required(object, key, where);
    if (!value.isArray())
        malformed(u"поле «"_s + key + u"» не список"_s + where);
    return value.toArray();
}

QJsonObject element(const QJsonValue &value, const QString &where)
{
    if (!value.isObject())
        malformed(u"элемент не объект"_s + where);
    return value.toObject();
}

// An internet date-time with whole seconds: "Z" or an offset, no fraction.
Date internetDate(const QString &value)
{
    static const QRegularExpression form(
        u"\\A\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})\\z"_s);
    const QDateTime parsed = QDateTime::fromString(value, Qt::ISODate);
    if (!form.match(value).hasMatch() || !parsed.isValid())
        malformed(u"дата «exportedAt» не в виде ГГГГ-ММ-ДДTЧЧ:ММ:ССZ"_s);
    return Date::fromDateTime(parsed);
}

QString dateText(Date date)
{
    const qint64 seconds = qint64(std::floor(date.secondsSince1970()));
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
}

std::optional<QString> trimmedOrNone(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// ---- Writing a file ------------------------------------------------------------------------------

void writeOwnerOnly(const QString &path, const QByteArray &bytes)
{
    const QString name = QFileInfo(path).fileName();
    const FileError failure(u"Не удалось сохранить файл «"_s + name + u"»."_s);
    // A new owner-only file beside the target, renamed over it once complete.
    const QString temporary = QFileInfo(path).absolutePath() + u"/."_s + name + u'.'
                              + QUuid::createUuid().toString(QUuid::Id128) + u".tmp"_s;
    if (!OwnerOnlyFiles::createNewFile(temporary))
        throw failure;
    QFile file(temporary);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
                         && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!written || std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        throw failure;
    }
}

} // namespace

// ---- Errors --------------------------------------------------------------------------------------

DecodeError::DecodeError(Case kind, qint64 version, QString message)
    : Error(std::move(message)), m_case(kind), m_version(version)
{
}

DecodeError DecodeError::unsupportedVersion(qint64 version)
{
    return DecodeError(Case::unsupportedVersion, version,
                       u"Файл создан более новой версией приложения (формат "_s + QString::number(version)
                           + u"). Обновите Sayloom."_s);
}

DecodeError DecodeError::notVoiceprintFile()
{
    return DecodeError(Case::notVoiceprintFile, 0, u"Это не файл голосовых отпечатков Sayloom."_s);
}

// ---- The document --------------------------------------------------------------------------------

VoiceprintExportFile export_(const QList<Speaker> &speakers, Date exportedAt)
{
    VoiceprintExportFile file{.format = format, .version = currentVersion, .exportedAt = exportedAt, .dim = 256,
                              .people = {}};
    for (const Speaker &speaker : speakers) {
        const QString name = speaker.name().trimmed();
        if (!Speaker::isPersonName(name))
            continue;
        QList<VoiceprintExportFile::Print> prints;
        for (const Voiceprint &print : speaker.voiceprints()) {
            if (print.embedding.isEmpty())
                continue;
            if (file.people.isEmpty() && prints.isEmpty())
                file.dim = print.embedding.size();
            prints.append({QString::fromLatin1(VoiceEmbedding::data(print.embedding).toBase64())});
        }
        if (prints.isEmpty())
            continue;
        file.people.append({.name = name,
                            .colorIndex = speaker.colorIndex(),
                            .voiceprints = prints,
                            .role = trimmedOrNone(speaker.role()),
                            .company = trimmedOrNone(speaker.company()),
                            .department = trimmedOrNone(speaker.department())});
    }
    return file;
}

QByteArray encode(const VoiceprintExportFile &file)
{
    QJsonArray people;
    for (const VoiceprintExportFile::Person &person : file.people) {
        QJsonArray prints;
        for (const VoiceprintExportFile::Print &print : person.voiceprints)
            prints.append(QJsonObject{{u"embedding"_s, print.embedding}});
        QJsonObject object{{u"name"_s, person.name},
                           {u"colorIndex"_s, person.colorIndex},
                           {u"voiceprints"_s, prints}};
        if (person.role)
            object.insert(u"role"_s, *person.role);
        if (person.company)
            object.insert(u"company"_s, *person.company);
        if (person.department)
            object.insert(u"department"_s, *person.department);
        people.append(object);
    }
    // QJsonObject keeps its keys sorted, so the document comes out with sorted keys.
    const QJsonObject document{{u"format"_s, file.format},
                               {u"version"_s, file.version},
                               {u"exportedAt"_s, dateText(file.exportedAt)},
                               {u"dim"_s, file.dim},
                               {u"people"_s, people}};
    QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Indented);
    // Slashes are written escaped. A "/" can only stand inside a string here (the layout and the
    // numbers have none), so escaping every one of them keeps the document valid.
    bytes.replace("/", "\\/");
    return bytes;
}

VoiceprintExportFile decode(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        malformed(u"не JSON: "_s + error.errorString());
    if (!document.isObject())
        malformed(u"документ не объект"_s);
    const QJsonObject root = document.object();

    VoiceprintExportFile file;
    file.format = text(root, u"format"_s);
    file.version = integer(root, u"version"_s);
    file.exportedAt = internetDate(text(root, u"exportedAt"_s));
    file.dim = integer(root, u"dim"_s);
    const QJsonArray people = array(root, u"people"_s);
    for (qsizetype i = 0; i < people.size(); ++i) {
        const QString where = u" у человека №"_s + QString::number(i + 1);
        const QJsonObject person = element(people[i], where);
        VoiceprintExportFile::Person entry;
        entry.name = text(person, u"name"_s, where);
        entry.colorIndex = integer(person, u"colorIndex"_s, where);
        for (const QJsonValue &print : array(person, u"voiceprints"_s, where))
            entry.voiceprints.append({text(element(print, where), u"embedding"_s, where)});
        entry.role = optionalText(person, u"role"_s, where);
        entry.company = optionalText(person, u"company"_s, where);
        entry.department = optionalText(person, u"department"_s, where);
        file.people.append(entry);
    }

    if (file.format != format)
        throw DecodeError::notVoiceprintFile();
    if (file.version >= 4)
        throw DecodeError::unsupportedVersion(file.version);
    return file;
}

std::optional<QList<float>> floats(const QString &text)
{
    // Strict Base64: the standard alphabet only, whole groups of four, "=" only to fill the last.
    static const QRegularExpression strict(u"\\A(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?\\z"_s);
    if (text.isEmpty() || !strict.match(text).hasMatch())
        return std::nullopt;
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() % 4 != 0)
        return std::nullopt;
    return VoiceEmbedding::vector(decoded.decoded);
}

// ---- The sequences -------------------------------------------------------------------------------

bool exportToFile(ModelContext &context, const QString &path, Date now)
{
    FetchDescriptor<Speaker> named;
    named.predicate = Predicate::equal(u"isNamed"_s, true);
    const VoiceprintExportFile file = export_(context.fetch(named), now);
    if (file.people.isEmpty())
        return false;
    writeOwnerOnly(path, encode(file));
    return true;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    writeOwnerOnly(path, bytes);
}

QString suggestedFileName(Date now)
{
    return u"sayloom-voices-"_s + now.toLocalDateTime().toString(u"yyyy-MM-dd"_s) + u".json"_s;
}

VoiceprintExportFile readFile(const QString &path)
{
    const FileError failure(u"Не удалось прочитать файл «"_s + QFileInfo(path).fileName() + u"»."_s);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumFileSize)
        throw failure;
    // Read one byte past the limit, in case the file grew since it was measured.
    const QByteArray bytes = file.read(maximumFileSize + 1);
    if (bytes.size() > maximumFileSize || file.error() != QFileDevice::NoError)
        throw failure;
    return decode(bytes);
}

} // namespace sayloom::VoiceprintExchange

#include "settings/PersistentSettingsStore.h"

#include "foundation/Log.h"
#include "storage/AdvisoryFileLock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace sayloom {
namespace {

constexpr int kFormatVersion = 1;

void logLine(const QString &message)
{
    Log::write(u"Settings", message);
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAll(int fd, const std::string &bytes)
{
    const char *p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, p, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += written;
        left -= size_t(written);
    }
    return true;
}

} // namespace

PersistentSettingsStore::PersistentSettingsStore(QString filePath, QVariantMap launchArguments, QObject *parent)
    : SettingsStore(parent), m_filePath(std::move(filePath))
{
    for (auto it = launchArguments.begin(); it != launchArguments.end(); ++it) {
        if (auto value = normalized(it.value()))
            m_arguments.insert(it.key(), *value);
    }
    std::lock_guard guard(m_lock);
    loadLocked();
}

PersistentSettingsStore::~PersistentSettingsStore() = default;

QVariantMap PersistentSettingsStore::launchArguments() const
{
    return m_arguments;
}

PersistentSettingsStore::FileStamp PersistentSettingsStore::currentStamp() const
{
    struct stat info {};
    if (::stat(QFile::encodeName(m_filePath).constData(), &info) != 0)
        return {};
    FileStamp stamp;
    stamp.exists = true;
    stamp.inode = qint64(info.st_ino);
    stamp.size = qint64(info.st_size);
    stamp.modifiedNanoseconds = qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec);
    return stamp;
}

void PersistentSettingsStore::reloadIfChangedLocked() const
{
    if (currentStamp() != m_loadedStamp)
        loadLocked();
}

void PersistentSettingsStore::loadLocked() const
{
    m_storage.clear();
    m_unreadable.clear();
    m_loadedStamp = currentStamp();
    if (!m_loadedStamp.exists)
        return;

    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(QStringLiteral("cannot read %1: %2").arg(m_filePath, file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    const nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("values")
        || !document["values"].is_object()) {
        // Keep the damaged file for the user instead of overwriting it with the next write.
        const QString aside = m_filePath + QStringLiteral(".damaged");
        QFile::remove(aside);
        if (::rename(QFile::encodeName(m_filePath).constData(), QFile::encodeName(aside).constData()) == 0)
            logLine(QStringLiteral("%1 is not a settings file; moved aside to %2").arg(m_filePath, aside));
        else
            logLine(QStringLiteral("%1 is not a settings file: %2").arg(m_filePath, errnoText()));
        m_loadedStamp = currentStamp();
        return;
    }
    for (const auto &[key, json] : document["values"].items()) {
        if (auto value = decodeValue(json))
            m_storage.insert(QString::fromStdString(key), *value);
        else
            m_unreadable[key] = json;
    }
    if (!m_unreadable.empty())
        logLine(QStringLiteral("%1 holds %2 value(s) of an unknown form; they are kept as they are")
                    .arg(m_filePath)
                    .arg(m_unreadable.size()));
}

bool PersistentSettingsStore::writeLocked(QString *failure)
{
    const QFileInfo info(m_filePath);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder)) {
        *failure = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }

    nlohmann::json values = nlohmann::json::object();
    for (const auto &[key, json] : m_unreadable)
        values[key] = json;
    for (auto it = m_storage.cbegin(); it != m_storage.cend(); ++it)
        values[it.key().toStdString()] = encodeValue(it.value());
    nlohmann::json document = nlohmann::json::object();
    document["format"] = kFormatVersion;
    document["values"] = std::move(values);
    const std::string bytes = document.dump(2) + "\n";

    // mkstemp creates the file with permissions 0600.
    QByteArray pattern = QFile::encodeName(folder + u'/' + u'.' + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        *failure = QStringLiteral("cannot create a temporary file in %1: %2").arg(folder, errnoText());
        return false;
    }
    // Every version of the file gets a later modification time than the one it replaces, even
    // within one tick of the clock, so that a reader's check of the file's stamp never mistakes a
    // new version for the one it has read (the inode number of a replaced file can be reused).
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    qint64 stampNanoseconds = qint64(now.tv_sec) * 1000000000 + qint64(now.tv_nsec);
    const FileStamp previous = currentStamp();
    if (previous.exists && stampNanoseconds <= previous.modifiedNanoseconds)
        stampNanoseconds = previous.modifiedNanoseconds + 1;
    const timespec times[2] = {{time_t(stampNanoseconds / 1000000000), long(stampNanoseconds % 1000000000)},
                               {time_t(stampNanoseconds / 1000000000), long(stampNanoseconds % 1000000000)}};
    const bool written = writeAll(fd, bytes) && ::futimens(fd, times) == 0 && ::fsync(fd) == 0;
    const QString writeError = written ? QString() : errnoText();
    ::close(fd);
    if (!written) {
        ::unlink(pattern.constData());
        *failure = QStringLiteral("cannot write %1: %2").arg(m_filePath, writeError);
        return false;
    }
    if (::rename(pattern.constData(), QFile::encodeName(m_filePath).constData()) != 0) {
        const QString renameError = errnoText();
        ::unlink(pattern.constData());
        *failure = QStringLiteral("cannot replace %1: %2").arg(m_filePath, renameError);
        return false;
    }
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    m_loadedStamp = currentStamp();
    return true;
}

template <typename Change>
void PersistentSettingsStore::modify(Change change)
{
    QString failure;
    {
        std::lock_guard guard(m_lock);
        // The folder must exist before the writers' lock file can be made in it.
        const QString folder = QFileInfo(m_filePath).absolutePath();
        if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        AdvisoryFileLock writers(m_filePath + QStringLiteral(".lock"));
        // Under the writers' lock the file is read again whatever its stamp says: a change made by
        // another process must not be undone by this write.
        loadLocked();
        change();
        writeLocked(&failure);
    }
    // The value stays in force for this run even when the file could not be written.
    if (!failure.isEmpty())
        logLine(QStringLiteral("settings not saved: %1").arg(failure));
}

QVariant PersistentSettingsStore::object(const QString &key) const
{
    auto argument = m_arguments.constFind(key);
    if (argument != m_arguments.constEnd())
        return *argument;
    std::lock_guard guard(m_lock);
    reloadIfChangedLocked();
    auto stored = m_storage.constFind(key);
    if (stored != m_storage.constEnd())
        return *stored;
    return m_registered.value(key);
}

void PersistentSettingsStore::storeObject(const QString &key, const QVariant &value)
{
    modify([&] {
        m_unreadable.erase(key.toStdString());
        m_storage.insert(key, value);
    });
}

void PersistentSettingsStore::removeObject(const QString &key)
{
    modify([&] {
        m_unreadable.erase(key.toStdString());
        m_storage.remove(key);
    });
    Q_EMIT changed();
}

void PersistentSettingsStore::registerDefaults(const QVariantMap &defaults)
{
    const QVariantMap kept = normalizedValues(defaults);
    std::lock_guard guard(m_lock);
    m_registered.insert(kept);
}

QVariantMap PersistentSettingsStore::dictionaryRepresentation() const
{
    std::lock_guard guard(m_lock);
    reloadIfChangedLocked();
    QVariantMap all = m_registered;
    all.insert(m_storage);
    all.insert(m_arguments);
    return all;
}

QVariantMap PersistentSettingsStore::persistentDomain() const
{
    std::lock_guard guard(m_lock);
    reloadIfChangedLocked();
    return m_storage;
}

void PersistentSettingsStore::setPersistentDomain(const QVariantMap &values)
{
    const QVariantMap kept = normalizedValues(values);
    modify([&] {
        m_unreadable.clear();
        m_storage = kept;
    });
}

void PersistentSettingsStore::removePersistentDomain()
{
    modify([&] {
        m_unreadable.clear();
        m_storage.clear();
    });
}

QVariantMap PersistentSettingsStore::parseLaunchArguments(const QStringList &arguments)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?([0-9]+\\.[0-9]*|\\.[0-9]+|[0-9]+)([eE][+-]?[0-9]+)?$"));
    QVariantMap overlay;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!argument.startsWith(QStringLiteral("-sayloom.")) || i + 1 >= arguments.size())
            continue;
        const QString key = argument.mid(1);
        const QString text = arguments.at(i + 1);
        ++i;
        QVariant value;
        bool ok = false;
        if (text == QStringLiteral("true") || text == QStringLiteral("false")) {
            value = QVariant(text == QStringLiteral("true"));
        } else if (integer.match(text).hasMatch() && (text.toLongLong(&ok), ok)) {
            value = QVariant(qlonglong(text.toLongLong()));
        } else if (decimal.match(text).hasMatch()) {
            value = QVariant(text.toDouble());
        } else {
            value = QVariant(text);
        }
        overlay.insert(key, value);
    }
    return overlay;
}

QStringList PersistentSettingsStore::processArguments()
{
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QStringList arguments;
    for (const QByteArray &piece : bytes.split('\0'))
        arguments.append(QString::fromLocal8Bit(piece));
    if (!arguments.isEmpty() && bytes.endsWith('\0'))
        arguments.removeLast();
    if (!arguments.isEmpty())
        arguments.removeFirst(); // the program itself
    return arguments;
}

nlohmann::json PersistentSettingsStore::encodeValue(const QVariant &value)
{
    nlohmann::json json = nlohmann::json::object();
    switch (value.typeId()) {
    case QMetaType::Bool:
        json["bool"] = value.toBool();
        break;
    case QMetaType::LongLong:
        json["int"] = qint64(value.toLongLong());
        break;
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (std::isnan(d))
            json["double"] = "nan";
        else if (std::isinf(d))
            json["double"] = d > 0 ? "inf" : "-inf";
        else
            json["double"] = d;
        break;
    }
    case QMetaType::QString:
        json["string"] = value.toString().toStdString();
        break;
    case QMetaType::QByteArray:
        json["data"] = value.toByteArray().toBase64().toStdString();
        break;
    case QMetaType::QDateTime:
        json["date"] = double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0;
        break;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        nlohmann::json list = nlohmann::json::array();
        for (const QVariant &element : value.toList())
            list.push_back(encodeValue(element));
        json["list"] = std::move(list);
        break;
    }
    case QMetaType::QVariantMap: {
        nlohmann::json map = nlohmann::json::object();
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it)
            map[it.key().toStdString()] = encodeValue(it.value());
        json["dict"] = std::move(map);
        break;
    }
    default:
        break;
    }
    return json;
}

std::optional<QVariant> PersistentSettingsStore::decodeValue(const nlohmann::json &json)
{
    if (!json.is_object() || json.size() != 1)
        return std::nullopt;
    const auto &[tag, body] = *json.items().begin();
    if (tag == "bool" && body.is_boolean())
        return QVariant(body.get<bool>());
    if (tag == "int" && body.is_number_integer()) {
        if (body.is_number_unsigned() && body.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(qlonglong(body.get<std::int64_t>()));
    }
    if (tag == "double") {
        if (body.is_number())
            return QVariant(body.get<double>());
        if (body.is_string()) {
            const std::string text = body.get<std::string>();
            if (text == "nan")
                return QVariant(std::nan(""));
            if (text == "inf")
                return QVariant(HUGE_VAL);
            if (text == "-inf")
                return QVariant(-HUGE_VAL);
        }
        return std::nullopt;
    }
    if (tag == "string" && body.is_string())
        return QVariant(QString::fromStdString(body.get<std::string>()));
    if (tag == "data" && body.is_string()) {
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(body.get<std::string>()),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return QVariant(*decoded);
    }
    if (tag == "date" && body.is_number()) {
        const double seconds = body.get<double>();
        if (!std::isfinite(seconds))
            return std::nullopt;
        return QVariant(QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC));
    }
    if (tag == "list" && body.is_array()) {
        QVariantList list;
        for (const auto &element : body) {
            auto value = decodeValue(element);
            if (!value)
                return std::nullopt;
            list.append(*value);
        }
        return QVariant(list);
    }
    if (tag == "dict" && body.is_object()) {
        QVariantMap map;
        for (const auto &[key, element] : body.items()) {
            auto value = decodeValue(element);
            if (!value)
                return std::nullopt;
            map.insert(QString::fromStdString(key), *value);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

} // namespace sayloom

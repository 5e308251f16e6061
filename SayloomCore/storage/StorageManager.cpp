#include "storage/StorageManager.h"

#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace sayloom::StorageManager {

namespace {

// One SQLite connection of a probe, closed when the probe ends whatever happened.
class ProbeConnection {
public:
    ProbeConnection(const QString &path, int flags)
    {
        const QByteArray native = QFile::encodeName(path);
        if (sqlite3_open_v2(native.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~ProbeConnection() { sqlite3_close(m_db); }
    ProbeConnection(const ProbeConnection &) = delete;
    ProbeConnection &operator=(const ProbeConnection &) = delete;

    sqlite3 *handle() const { return m_db; }
    explicit operator bool() const { return m_db != nullptr; }

    // Prepares one statement and steps it once: the first column of the first row as text, or
    // none when there is no row or anything failed.
    std::optional<QString> firstText(const char *sql) const
    {
        sqlite3_stmt *statement = nullptr;
        std::optional<QString> result;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            result = QString::fromUtf8(text ? text : "");
        }
        sqlite3_finalize(statement);
        return result;
    }

private:
    sqlite3 *m_db = nullptr;
};

bool isRegularFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

const EntitySchema *meetingEntity(ModelContext &context)
{
    return context.container().schema().entity(u"Meeting");
}

QList<Record> allMeetings(ModelContext &context)
{
    const EntitySchema *entity = meetingEntity(context);
    if (!entity)
        return {};
    try {
        return context.fetch(*entity, ModelContext::Request{});
    } catch (const std::exception &) {
        return {};
    }
}

std::optional<QString> textProperty(const Record &record, const char16_t *name)
{
    const int index = record.entity().indexOf(QStringView(name));
    if (index < 0)
        return std::nullopt;
    const Value value = record.value(index);
    if (const QString *text = std::get_if<QString>(&value))
        return *text;
    return std::nullopt;
}

} // namespace

// ---- Probes ----------------------------------------------------------------------------------

QStringList storeFiles(const QString &storeURL)
{
    return {storeURL, storeURL + QStringLiteral("-wal"), storeURL + QStringLiteral("-shm")};
}

void checkpointWAL(const QString &storeURL)
{
    if (!isRegularFile(storeURL))
        return;
    ProbeConnection connection(storeURL, SQLITE_OPEN_READWRITE);
    if (connection)
        sqlite3_exec(connection.handle(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
}

bool integrityCheckPasses(const QString &storeURL)
{
    if (!isRegularFile(storeURL))
        return false;
    ProbeConnection connection(storeURL, SQLITE_OPEN_READONLY);
    return connection && connection.firstText("PRAGMA integrity_check") == QStringLiteral("ok");
}

bool hasMeetingTable(const QString &path)
{
    if (!isRegularFile(path))
        return false;
    ProbeConnection connection(path, SQLITE_OPEN_READONLY);
    return connection
        && connection.firstText("SELECT 1 FROM sqlite_master WHERE type='table' AND name='ZMEETING' LIMIT 1").has_value();
}

bool isStoreInUse(const QString &storeURL)
{
    if (!isRegularFile(storeURL))
        return false;
    ProbeConnection connection(storeURL, SQLITE_OPEN_READWRITE);
    if (!connection)
        return false;
    // In WAL mode every open connection keeps a shared lock on the store; an exclusive lock is
    // therefore granted only when no other connection has the file open.
    sqlite3_busy_timeout(connection.handle(), 0);
    if (sqlite3_exec(connection.handle(), "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return true;
    const int begun = sqlite3_exec(connection.handle(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    if (begun != SQLITE_OK)
        return (begun & 0xff) == SQLITE_BUSY || (begun & 0xff) == SQLITE_LOCKED;
    sqlite3_exec(connection.handle(), "COMMIT", nullptr, nullptr, nullptr);
    return false;
}

// ---- Usage -----------------------------------------------------------------------------------

qint64 fileSize(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

qint64 folderSize(const QString &path)
{
    qint64 total = 0;
    QDirIterator walk(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo info = walk.fileInfo();
        if (info.isFile() && !info.isSymLink())
            total += info.size();
    }
    return total;
}

QStringList recordingFolders(const QString &folder)
{
    QStringList folders;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        if (!entry.fileName().startsWith(u'.'))
            folders.append(entry.absoluteFilePath());
    }
    return folders;
}

QStringList orphanNames(const QStringList &names, const QSet<QString> &known)
{
    if (known.isEmpty())
        return {};
    QStringList orphans;
    for (const QString &name : names) {
        if (!known.contains(name))
            orphans.append(name);
    }
    return orphans;
}

QSet<QString> referencedAudioFolders(ModelContext &context)
{
    QSet<QString> names;
    for (const Record &meeting : allMeetings(context)) {
        if (std::optional<QString> folder = textProperty(meeting, u"audioFolder"))
            names.insert(*folder);
    }
    return names;
}

Usage usage(ModelContext &context)
{
    const AppSettings::StorageLocation location = AppSettings::StorageLocation::current();
    Usage result;
    for (const QString &file : storeFiles(location.storeURL))
        result.databaseBytes += fileSize(file);
    result.recordingsBytes = folderSize(location.recordingsRoot);
    result.recordingFolderCount = recordingFolders(location.recordingsRoot).size();
    if (const EntitySchema *entity = meetingEntity(context)) {
        try {
            result.meetingCount = context.fetchCount(*entity, ModelContext::Request{});
        } catch (const std::exception &) {
            result.meetingCount = 0;
        }
    }
    result.attachmentsBytes = folderSize(location.attachmentsDir());
    return result;
}

QStringList orphanRecordingFolders(ModelContext &context)
{
    const QString root = AppSettings::StorageLocation::current().recordingsRoot;
    QStringList names;
    for (const QString &folder : recordingFolders(root))
        names.append(QFileInfo(folder).fileName());
    QStringList orphans;
    for (const QString &name : orphanNames(names, referencedAudioFolders(context)))
        orphans.append(QDir(root).filePath(name));
    return orphans;
}

Removal deleteOrphanRecordingFolders(ModelContext &context)
{
    Removal removal;
    for (const QString &folder : orphanRecordingFolders(context)) {
        const qint64 size = folderSize(folder);
        if (QDir(folder).removeRecursively()) {
            removal.count += 1;
            removal.bytes += size;
        }
    }
    return removal;
}

qint64 autoDeleteOldAudio(ModelContext &context, Date now)
{
    if (!AppSettings::autoDeleteAudio())
        return 0;
    qint64 days = AppSettings::autoDeleteAudioDays();
    if (days < 1)
        days = 30;
    const Date cutoff = now.addingSeconds(-double(days) * 86400.0);
    const QString root = AppSettings::StorageLocation::current().recordingsRoot;

    qint64 freed = 0;
    bool changed = false;
    for (Record &meeting : allMeetings(context)) {
        const int startedAt = meeting.entity().indexOf(u"startedAt");
        const int audioFolder = meeting.entity().indexOf(u"audioFolder");
        if (startedAt < 0 || audioFolder < 0)
            continue;
        const Value started = meeting.value(startedAt);
        const Date *startDate = std::get_if<Date>(&started);
        if (!startDate || !(*startDate < cutoff))
            continue;
        const std::optional<QString> folderName = textProperty(meeting, u"audioFolder");
        if (!folderName)
            continue;
        // Only a finished meeting gives up its audio: a recording, a meeting waiting for
        // processing or one without a transcript still needs its tracks.
        if (textProperty(meeting, u"processingState") != QStringLiteral("done"))
            continue;
        // A name that would leave the recordings root is not ours to remove.
        if (folderName->isEmpty() || folderName->contains(u'/') || *folderName == u"." || *folderName == u"..")
            continue;
        const QString folder = QDir(root).filePath(*folderName);
        const QFileInfo info(folder);
        if (info.exists() || info.isSymLink()) {
            const qint64 size = info.isDir() && !info.isSymLink() ? folderSize(folder) : fileSize(folder);
            const bool removed = info.isDir() && !info.isSymLink() ? QDir(folder).removeRecursively() : QFile::remove(folder);
            if (!removed)
                continue;   // the meeting keeps its folder name: the audio is still there
            freed += size;
        }
        meeting.setValue(audioFolder, Value());
        changed = true;
    }
    if (changed) {
        try {
            context.save();
        } catch (const std::exception &) {
            // The cleared names stay pending in the context and go with its next save.
        }
    }
    return freed;
}

} // namespace sayloom::StorageManager

// The store controller's snapshots: copies of the store in "Backups" beside it, with the notes
// attached as text files, rotated by the backup policy.

#include "storage/PersistenceController.h"

#include "attachments/NoteBackup.h"
#include "foundation/UuidText.h"
#include "settings/AppSettings.h"
#include "storage/OwnerOnlyFiles.h"
#include "storage/StoreLog.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

namespace sayloom {

namespace {

constexpr qint64 noteFileLimit = 1048576;
constexpr qint64 noteBudget = 16777216;
constexpr double forcedLockWaitSeconds = 10;
constexpr double retryAfterFailureSeconds = 600;

QString reasonText(const std::optional<QString> &reason)
{
    return reason ? *reason : QStringLiteral("принудительный");
}

void logBackup(const QString &message)
{
    StoreLog::write(u"backup", message);
}

QStringList listing(const QString &folder, bool *ok = nullptr)
{
    QDir dir(folder);
    const bool readable = dir.exists() && dir.isReadable();
    if (ok)
        *ok = readable;
    if (!readable)
        return {};
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// One SQLite handle closed at the end of its scope.
struct Handle {
    sqlite3 *db = nullptr;
    ~Handle() { sqlite3_close(db); }
    QString error() const { return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("нет соединения"); }
};

// A stored file name that names one file inside its folder.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

// Copies a file into a new owner-only file; false (with the reason) when anything fails.
bool copyOwnerOnly(const QString &source, const QString &target, QString &error)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        error = input.errorString();
        return false;
    }
    if (!OwnerOnlyFiles::createNewFile(target)) {
        error = QStringLiteral("не удаётся создать ") + target;
        return false;
    }
    QFile output(target);
    if (!output.open(QIODevice::WriteOnly) || output.write(input.readAll()) < 0 || !output.flush()) {
        error = output.errorString();
        output.close();
        QFile::remove(target);
        return false;
    }
    return true;
}

} // namespace

QString PersistenceController::backupsFolder() const
{
    return QFileInfo(m_storeURL).dir().filePath(QStringLiteral("Backups"));
}

bool PersistenceController::notBeforeGateStops(Date now) const
{
    return m_automaticNotBefore && now < *m_automaticNotBefore
        && m_automaticNotBefore->secondsSince(now) <= m_backupPolicy.automaticInterval;
}

std::optional<qint64> PersistenceController::count(const QString &entityName, ModelContext &context) const
{
    const EntitySchema *entity = m_container->schema().entity(entityName);
    if (!entity)
        return std::nullopt;
    try {
        return context.fetchCount(*entity, ModelContext::Request{});
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool PersistenceController::hasMeeting()
{
    const EntitySchema *entity = m_container->schema().entity(u"Meeting");
    if (!entity)
        return false;
    try {
        ModelContext::Request request;
        request.fetchLimit = 1;
        return !m_container->mainContext().fetchIdentifiers(*entity, request).isEmpty();
    } catch (const std::exception &) {
        return false;
    }
}

// The copy itself: SQLite's online backup from a read connection (a consistent picture of the
// store as committed, whoever writes meanwhile) into a new owner-only file, turned into a
// standalone database and checked.
bool PersistenceController::copyStore(const QString &target, QString &error)
{
    Handle source;
    if (sqlite3_open_v2(QFile::encodeName(m_storeURL).constData(), &source.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = source.error();
        return false;
    }
    sqlite3_busy_timeout(source.db, 5000);
    if (!OwnerOnlyFiles::createNewFile(target)) {
        error = QStringLiteral("не удаётся создать ") + target;
        return false;
    }
    Handle copy;
    bool copied = false;
    if (sqlite3_open_v2(QFile::encodeName(target).constData(), &copy.db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        if (sqlite3_backup *backup = sqlite3_backup_init(copy.db, "main", source.db, "main")) {
            int step;
            do {
                step = sqlite3_backup_step(backup, -1);
                if (step == SQLITE_BUSY || step == SQLITE_LOCKED)
                    sqlite3_sleep(50);
            } while (step == SQLITE_OK || step == SQLITE_BUSY || step == SQLITE_LOCKED);
            const int finished = sqlite3_backup_finish(backup);
            copied = step == SQLITE_DONE && finished == SQLITE_OK;
        }
        if (!copied)
            error = copy.error();
    } else {
        error = copy.error();
    }
    if (copied) {
        // The copy carries the store's WAL setting; as a snapshot it is one self-contained file.
        sqlite3_exec(copy.db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        sqlite3_stmt *check = nullptr;
        bool passes = false;
        if (sqlite3_prepare_v2(copy.db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK
            && sqlite3_step(check) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(check, 0));
            passes = text && QByteArray(text) == "ok";
        }
        sqlite3_finalize(check);
        if (!passes) {
            copied = false;
            error = QStringLiteral("копия не прошла проверку целостности");
        }
    }
    sqlite3_close(copy.db);
    copy.db = nullptr;
    if (!copied) {
        for (const QString &suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(target + suffix);
    }
    return copied;
}

bool PersistenceController::takeSnapshot(const std::optional<QString> &reason, const std::optional<SnapshotSignature> &counts)
{
    return snapshot(reason, reason.has_value(), counts);
}

bool PersistenceController::snapshot(const std::optional<QString> &note, bool automatic,
                                     const std::optional<SnapshotSignature> &counts)
{
    const QString why = automatic || !note ? reasonText(note) : reasonText(std::nullopt) + QStringLiteral(": ") + *note;

    if (automatic && notBeforeGateStops(now()))
        return false;

    const bool meetingsPresent = counts ? counts->first > 0 : hasMeeting();
    if (!meetingsPresent) {
        logBackup(QStringLiteral("пропуск (%1) — в базе 0 встреч, бэкап не создаём (чтобы не затереть хорошие копии).").arg(why));
        return false;
    }

    const QString folder = backupsFolder();
    if (!OwnerOnlyFiles::makeFolder(folder)) {
        logBackup(QStringLiteral("не удалось создать папку снимков: ") + folder);
        return false;
    }

    std::unique_ptr<BackupFolderLock> lock = BackupFolderLock::acquire(folder, automatic ? 0 : forcedLockWaitSeconds);
    if (!lock) {
        if (automatic) {
            logBackup(QStringLiteral("пропуск (%1) — папку снимков сейчас держит другой процесс Sayloom.").arg(why));
            return false;
        }
        logBackup(QStringLiteral("замок папки снимков не получен за 10 с — снимаю без него, ротацию пропускаю."));
    }

    const QString storeName = QFileInfo(m_storeURL).fileName();
    Date moment = now();

    if (automatic) {
        const AutomaticSnapshotDecision decision = AutomaticSnapshotDecision::decide(
            snapshotStamps(listing(folder), storeName), moment, SnapshotStamp::calendar(), m_backupPolicy.automaticInterval);
        if (const auto *throttled = std::get_if<AutomaticSnapshotDecision::Throttled>(&decision.outcome)) {
            m_automaticNotBefore = throttled->nextAllowed;
            logBackup(QStringLiteral("пропуск (%1) — последний снимок %2, автоматически не чаще раза в 6 ч; следующий не раньше %3.")
                          .arg(why, SnapshotStamp::label(throttled->newest), SnapshotStamp::label(throttled->nextAllowed)));
            rotateSnapshots(folder, storeName, moment, {});
            return false;
        }
    }

    SnapshotSignature signature;
    if (counts) {
        signature = *counts;
    } else {
        ModelContext &context = m_container->mainContext();
        signature = {count(QStringLiteral("Meeting"), context).value_or(0), count(QStringLiteral("Utterance"), context).value_or(0)};
    }

    // A snapshot never shares its name with an earlier one: a second snapshot within the same
    // second waits for the next stamp rather than report a copy it did not make.
    QString stamp = SnapshotStamp::stamp(moment, SnapshotStamp::calendar());
    auto taken = [&](const QString &t) {
        const QString base = storeName + u'-' + t;
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-notes")}) {
            if (QFileInfo::exists(QDir(folder).filePath(base + suffix)))
                return true;
        }
        return false;
    };
    for (int attempt = 0; taken(stamp) && attempt < 30; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        moment = now();
        stamp = SnapshotStamp::stamp(moment, SnapshotStamp::calendar());
    }

    const QString target = QDir(folder).filePath(storeName + u'-' + stamp);
    QString error;
    if (taken(stamp)) {
        error = QStringLiteral("снимок с отметкой ") + stamp + QStringLiteral(" уже есть");
    } else if (copyStore(target, error)) {
        logBackup(QStringLiteral("сохранён снимок базы (%1, %2 встреч) в %3/%4-%5").arg(why).arg(signature.first).arg(folder, storeName, stamp));
        m_lastSnapshotSignature = signature;
        m_automaticNotBefore = moment.addingSeconds(m_backupPolicy.automaticInterval);
        copyNotes(folder, storeName, stamp);
        if (lock) {
            rotateSnapshots(folder, storeName, moment, {stamp});
            lock->release();
        }
        return true;
    }

    logBackup(QStringLiteral("не удалось сохранить снимок (%1), недоделанные копии убраны: %2").arg(why, error));
    if (automatic)
        m_automaticNotBefore = moment.addingSeconds(retryAfterFailureSeconds);
    if (lock) {
        rotateSnapshots(folder, storeName, moment, {});
        lock->release();
    }
    return false;
}

void PersistenceController::probeSnapshot()
{
    const Date moment = now();
    if (notBeforeGateStops(moment))
        return;
    if (m_lastProbeAt) {
        const bool due = moment.secondsSince(*m_lastProbeAt) >= 3600 || *m_lastProbeAt > moment;
        if (!m_savedSinceProbe && !due)
            return;
    }
    m_savedSinceProbe = false;
    m_lastProbeAt = moment;
    ModelContext &context = m_container->mainContext();
    const SnapshotSignature counts{count(QStringLiteral("Meeting"), context).value_or(0),
                                   count(QStringLiteral("Utterance"), context).value_or(0)};
    if (counts.first > 0 && (!m_lastSnapshotSignature || *m_lastSnapshotSignature != counts)) {
        if (!takeSnapshot(QStringLiteral("таймер"), counts))
            m_savedSinceProbe = true;
    }
}

QStringList PersistenceController::snapshotStamps(const QStringList &fileNames, const QString &base)
{
    const QString prefix = base + u'-';
    QStringList stamps;
    for (const QString &name : fileNames) {
        if (!name.startsWith(prefix))
            continue;
        if (name.endsWith(u"-wal") || name.endsWith(u"-shm") || name.endsWith(u"-notes"))
            continue;
        stamps.append(name.mid(prefix.size()));
    }
    std::sort(stamps.begin(), stamps.end());
    return stamps;
}

QStringList PersistenceController::snapshotFileNames(const QStringList &stamps, const QStringList &entries,
                                                     const QString &storeName)
{
    QSet<QString> wanted;
    for (const QString &stamp : stamps) {
        const QString base = storeName + u'-' + stamp;
        wanted << base << base + QStringLiteral("-wal") << base + QStringLiteral("-shm") << base + QStringLiteral("-notes");
    }
    QStringList names;
    for (const QString &entry : entries) {
        if (wanted.contains(entry))
            names.append(entry);
    }
    std::sort(names.begin(), names.end());
    return names;
}

qint64 PersistenceController::allocatedSize(const QString &path)
{
    auto sizeOf = [](const QString &file) -> qint64 {
        struct stat info{};
        if (::lstat(QFile::encodeName(file).constData(), &info) != 0)
            return 0;
        return info.st_blocks > 0 ? qint64(info.st_blocks) * 512 : qint64(info.st_size);
    };
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink())
        return sizeOf(path);
    qint64 total = 0;
    QDirIterator walk(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        if (!walk.fileInfo().isDir() || walk.fileInfo().isSymLink())
            total += sizeOf(walk.filePath());
    }
    return total;
}

void PersistenceController::rotateSnapshots(const QString &folder, const QString &storeName, Date now,
                                            const QSet<QString> &protecting)
{
    bool readable = false;
    const QStringList entries = listing(folder, &readable);
    if (!readable)
        return;
    const QStringList stamps = snapshotStamps(entries, storeName);
    const QSet<QString> present(entries.begin(), entries.end());
    QHash<QString, qint64> sizes;
    for (const QString &stamp : stamps) {
        qint64 size = 0;
        for (const QString &name : snapshotFileNames({stamp}, entries, storeName))
            size += allocatedSize(QDir(folder).filePath(name));
        sizes.insert(stamp, size);
    }
    const RetentionPlan plan = RetentionPlan::compute(stamps, sizes, now, SnapshotStamp::calendar(), m_backupPolicy, protecting);
    int failures = 0;
    for (const QString &name : snapshotFileNames(plan.removed(), entries, storeName)) {
        const QString path = QDir(folder).filePath(name);
        const QFileInfo info(path);
        const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (!removed) {
            ++failures;
            logBackup(QStringLiteral("не удалось удалить %1: нет доступа или файл занят").arg(name));
        }
    }
    qint64 keptBytes = 0;
    for (const QString &stamp : plan.keep)
        keptBytes += sizes.value(stamp, 0);
    QString line = QStringLiteral("ротация: удалено старых снимков %1 (по сроку %2, по бюджету %3); осталось %4, ≈%5 МБ из бюджета 3072 МБ")
                       .arg(plan.removed().size())
                       .arg(plan.removeByAge.size())
                       .arg(plan.removeByBudget.size())
                       .arg(plan.keep.size())
                       .arg(keptBytes / 1048576);
    if (failures > 0)
        line += QStringLiteral("; не удалилось файлов: %1").arg(failures);
    logBackup(line);
}

void PersistenceController::copyNotes(const QString &folder, const QString &storeName, const QString &stamp)
{
    const EntitySchema *attachment = m_container->schema().entity(u"Attachment");
    QList<NoteBackup::Candidate> candidates;
    QHash<QUuid, QString> locations;
    if (attachment) {
        const int idIndex = attachment->indexOf(u"id");
        const int nameIndex = attachment->indexOf(u"fileName");
        const int sizeIndex = attachment->indexOf(u"byteSize");
        if (idIndex >= 0 && nameIndex >= 0 && sizeIndex >= 0) {
            try {
                ModelContext::Request request;
                request.propertiesToFetch = {u"id"_qs, u"fileName"_qs, u"byteSize"_qs};
                const QString attachmentsDir = AppSettings::StorageLocation::current().attachmentsDir();
                for (const Record &record : m_container->mainContext().fetch(*attachment, request)) {
                    const QUuid id = ValueTraits<QUuid>::from(record.value(idIndex));
                    const QString fileName = ValueTraits<QString>::from(record.value(nameIndex));
                    candidates.append({id, fileName, ValueTraits<qint64>::from(record.value(sizeIndex))});
                    locations.insert(id, QDir(attachmentsDir).filePath(uuidText(id) + u'/' + fileName));
                }
            } catch (const std::exception &) {
                candidates.clear();
                locations.clear();
            }
        }
    }

    const NoteBackup::Plan plan = NoteBackup::plan(candidates, noteFileLimit, noteBudget);
    if (plan.take.isEmpty() && plan.skippedTooBig.isEmpty() && plan.skippedOverBudget.isEmpty())
        return;
    const NoteBackup::Measured measured = NoteBackup::measure(plan.take, [&locations](const NoteBackup::Candidate &candidate) -> std::optional<qint64> {
        auto it = locations.constFind(candidate.id);
        if (it == locations.constEnd())
            return std::nullopt;
        const QFileInfo info(*it);
        if (!info.exists() || !info.isFile())
            return std::nullopt;
        return info.size();
    });

    const QString notesFolder = QDir(folder).filePath(storeName + u'-' + stamp + QStringLiteral("-notes"));
    qint64 tooBig = plan.skippedTooBig.size(), overBudget = plan.skippedOverBudget.size();
    qint64 notFound = measured.unsized.size(), copied = 0, present = 0, failed = 0;
    qint64 remaining = noteBudget;
    for (const auto &[candidate, size] : measured.sized) {
        if (size > noteFileLimit) {
            ++tooBig;
            continue;
        }
        if (size > remaining) {
            ++overBudget;
            continue;
        }
        remaining -= size;
        auto location = locations.constFind(candidate.id);
        if (location == locations.constEnd()) {
            ++notFound;
            continue;
        }
        const QString noteFolder = QDir(notesFolder).filePath(uuidText(candidate.id));
        QString error;
        // The stored file name comes from the user's file: it must stay one name inside the
        // note's folder.
        if (!isPlainFileName(candidate.fileName)) {
            ++failed;
            logBackup(QStringLiteral("заметка %1 не скопирована: недопустимое имя файла").arg(uuidText(candidate.id)));
            continue;
        }
        const QString target = QDir(noteFolder).filePath(candidate.fileName);
        if (QFileInfo::exists(target)) {
            ++present;
            continue;
        }
        if (!OwnerOnlyFiles::makeFolder(noteFolder)) {
            error = QStringLiteral("не удаётся создать ") + noteFolder;
        } else if (copyOwnerOnly(*location, target, error)) {
            ++copied;
            continue;
        }
        ++failed;
        logBackup(QStringLiteral("заметка %1 не скопирована: %2").arg(uuidText(candidate.id), error));
    }

    QString line = QStringLiteral("заметок в снимке: %1").arg(copied + present);
    if (tooBig + overBudget > 0)
        line += QStringLiteral("; не вошли: %1 крупнее 1048576 Б, %2 за бюджетом снимка").arg(tooBig).arg(overBudget);
    if (notFound > 0)
        line += QStringLiteral("; файл не найден: %1").arg(notFound);
    if (failed > 0)
        line += QStringLiteral("; не скопировалось: %1").arg(failed);
    logBackup(line);
}

} // namespace sayloom

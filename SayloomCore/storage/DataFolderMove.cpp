#include "storage/StorageManager.h"

#include "storage/OwnerOnlyFiles.h"
#include "storage/StoreLog.h"
#include "storage/StoreSchemaStamp.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace sayloom::StorageManager {

namespace {

std::mutex g_lock;
ActivityCheck g_activityCheck;
std::optional<MoveOutcome> g_lastOutcome;

const QStringList journalNames = {QStringLiteral("talk-hints.jsonl"), QStringLiteral("name-cues.jsonl")};

QString attachmentsOf(const AppSettings::StorageLocation &location)
{
    return location.attachmentsDir();
}

QString standardised(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

[[noreturn]] void failWithFileError(const QString &what, const QString &path, const QString &detail = {})
{
    QString message = QStringLiteral("Не удалось перенести данные: %1 (%2).").arg(what, path);
    if (!detail.isEmpty())
        message += u' ' + detail;
    throw MigrationError::underlying(message);
}

void removeExisting(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed)
        failWithFileError(QStringLiteral("не удаётся убрать старую копию"), path);
}

void copyFileReplacing(const QString &source, const QString &destination)
{
    removeExisting(destination);
    QFile file(source);
    if (!file.copy(destination))
        failWithFileError(QStringLiteral("не удаётся скопировать файл"), source, file.errorString());
}

// Copies a whole folder; new folders are owner-only, files keep their permissions.
void copyFolderReplacing(const QString &source, const QString &destination)
{
    removeExisting(destination);
    if (!OwnerOnlyFiles::makeFolder(destination))
        failWithFileError(QStringLiteral("не удаётся создать папку"), destination);
    QDirIterator walk(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    const QDir sourceRoot(source);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo info = walk.fileInfo();
        const QString target = QDir(destination).filePath(sourceRoot.relativeFilePath(info.filePath()));
        if (info.isSymLink()) {
            if (!QFile::link(info.symLinkTarget(), target))
                failWithFileError(QStringLiteral("не удаётся скопировать ссылку"), info.filePath());
        } else if (info.isDir()) {
            if (!OwnerOnlyFiles::makeFolder(target))
                failWithFileError(QStringLiteral("не удаётся создать папку"), target);
        } else {
            QFile file(info.filePath());
            if (!file.copy(target))
                failWithFileError(QStringLiteral("не удаётся скопировать файл"), info.filePath(), file.errorString());
        }
    }
}

void copyQuietly(const QString &source, const QString &destination)
{
    QFile::remove(destination);
    QFile::copy(source, destination);
}

void removeQuietly(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// What of a store the target folder already holds, named for the user; empty when nothing.
QString occupiedBy(const AppSettings::StorageLocation &target)
{
    QStringList found;
    for (const QString &file : storeFiles(target.storeURL)) {
        if (QFileInfo::exists(file)) {
            found.append(QStringLiteral("база «default.store»"));
            break;
        }
    }
    if (QFileInfo::exists(target.recordingsRoot))
        found.append(QStringLiteral("папка «Recordings»"));
    if (QFileInfo::exists(attachmentsOf(target)))
        found.append(QStringLiteral("папка «Attachments»"));
    return found.join(QStringLiteral(", "));
}

AppSettings::StorageLocation locationOf(const QString &dataDir, bool isCustom)
{
    return isCustom ? AppSettings::StorageLocation::custom(dataDir) : AppSettings::StorageLocation::standard();
}

void writePending(const std::optional<PendingMove> &move)
{
    if (!move) {
        AppSettings::store().removeObject(pendingMoveKey);
        return;
    }
    const QJsonObject object{{QStringLiteral("from"), move->sourceDataDir},
                             {QStringLiteral("to"), move->targetDataDir},
                             {QStringLiteral("custom"), move->targetIsCustom}};
    AppSettings::store().setString(pendingMoveKey, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

} // namespace

MigrationError MigrationError::underlying(const QString &text)
{
    return MigrationError(Case::Underlying, text);
}

MigrationError MigrationError::sameLocation()
{
    return MigrationError(Case::SameLocation, QStringLiteral("Данные уже находятся в этой папке."));
}

MigrationError MigrationError::integrityCheckFailed()
{
    return MigrationError(Case::IntegrityCheckFailed,
                          QStringLiteral("Проверка скопированных данных не прошла — перенос отменён, исходные файлы на месте."));
}

MigrationError MigrationError::busy()
{
    return MigrationError(Case::Busy, QStringLiteral("Сейчас идёт запись или обработка встречи — перенесите данные, когда она закончится."));
}

MigrationError MigrationError::targetOccupied(const QString &what)
{
    return MigrationError(Case::TargetOccupied,
                          QStringLiteral("В выбранной папке уже есть данные (%1) — перенос отменён, чтобы их не затереть. Выберите пустую папку.")
                              .arg(what));
}

MigrationError MigrationError::storeInUse()
{
    return MigrationError(Case::StoreInUse,
                          QStringLiteral("База открыта другой копией Sayloom — перенос данных отложен до следующего запуска."));
}

void setActivityCheck(ActivityCheck check)
{
    std::lock_guard guard(g_lock);
    g_activityCheck = std::move(check);
}

void migrate(const AppSettings::StorageLocation &target)
{
    const AppSettings::StorageLocation source = AppSettings::StorageLocation::current();
    if (standardised(source.dataDir) == standardised(target.dataDir))
        throw MigrationError::sameLocation();
    ActivityCheck check;
    {
        std::lock_guard guard(g_lock);
        check = g_activityCheck;
    }
    if (check && check())
        throw MigrationError::busy();
    const QString occupied = occupiedBy(target);
    if (!occupied.isEmpty())
        throw MigrationError::targetOccupied(occupied);
    writePending(PendingMove{source.dataDir, target.dataDir, target.isCustom});
    StoreLog::write(u"migrate", QStringLiteral("перенос данных назначен на следующий запуск: ") + source.dataDir
                                    + QStringLiteral(" → ") + target.dataDir);
}

std::optional<PendingMove> pendingMove()
{
    const QString text = AppSettings::text(pendingMoveKey);
    if (text.isEmpty())
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString from = object.value(QStringLiteral("from")).toString();
    const QString to = object.value(QStringLiteral("to")).toString();
    if (from.isEmpty() || to.isEmpty())
        return std::nullopt;
    return PendingMove{from, to, object.value(QStringLiteral("custom")).toBool()};
}

void cancelPendingMove()
{
    writePending(std::nullopt);
}

std::optional<MoveOutcome> lastMoveOutcome()
{
    std::lock_guard guard(g_lock);
    return g_lastOutcome;
}

std::optional<MoveOutcome> performPendingMove()
{
    const std::optional<PendingMove> move = pendingMove();
    if (!move) {
        if (!AppSettings::text(pendingMoveKey).isEmpty())
            cancelPendingMove();   // unreadable: nothing to carry out
        return std::nullopt;
    }
    MoveOutcome outcome{*move, std::nullopt};
    const AppSettings::StorageLocation source = AppSettings::StorageLocation::current();
    const AppSettings::StorageLocation target = locationOf(move->targetDataDir, move->targetIsCustom);
    try {
        if (standardised(source.dataDir) != standardised(move->sourceDataDir))
            throw MigrationError::underlying(QStringLiteral("Папка данных сменилась после того, как был назначен перенос — перенос отменён."));
        if (standardised(source.dataDir) == standardised(target.dataDir))
            throw MigrationError::sameLocation();
        if (isStoreInUse(source.storeURL)) {
            StoreLog::write(u"migrate", QStringLiteral("база открыта другим процессом — перенос отложен"));
            outcome.failure = MigrationError::storeInUse().message();
            std::lock_guard guard(g_lock);
            g_lastOutcome = outcome;
            return outcome;   // stays pending for a later start
        }
        const QString occupied = occupiedBy(target);
        if (!occupied.isEmpty())
            throw MigrationError::targetOccupied(occupied);
        copyData(source, target);
        AppSettings::StorageLocation::setCustomDataDirectory(target.isCustom ? std::optional<QString>(target.dataDir)
                                                                             : std::nullopt);
        StoreLog::write(u"migrate", QStringLiteral("данные перенесены: ") + source.dataDir + QStringLiteral(" → ") + target.dataDir);
    } catch (const Error &error) {
        outcome.failure = error.message();
    } catch (const std::exception &error) {
        outcome.failure = QString::fromUtf8(error.what());
    }
    if (outcome.failure)
        StoreLog::write(u"migrate", QStringLiteral("перенос данных не выполнен: ") + *outcome.failure);
    cancelPendingMove();
    std::lock_guard guard(g_lock);
    g_lastOutcome = outcome;
    return outcome;
}

void copyData(const AppSettings::StorageLocation &source, const AppSettings::StorageLocation &target)
{
    checkpointWAL(source.storeURL);
    const bool sourceHealthy = integrityCheckPasses(source.storeURL);

    if (!OwnerOnlyFiles::makeFolder(QFileInfo(target.storeURL).absolutePath()))
        failWithFileError(QStringLiteral("не удаётся создать папку"), QFileInfo(target.storeURL).absolutePath());

    const QStringList sourceFiles = storeFiles(source.storeURL);
    const QStringList targetFiles = storeFiles(target.storeURL);
    for (qsizetype i = 0; i < sourceFiles.size(); ++i) {
        if (QFileInfo::exists(sourceFiles[i]))
            copyFileReplacing(sourceFiles[i], targetFiles[i]);
    }

    const QString sourceStamp = StoreSchemaStamp::url(source.storeURL);
    const QString targetStamp = StoreSchemaStamp::url(target.storeURL);
    if (QFileInfo::exists(sourceStamp) && sourceStamp != targetStamp)
        copyQuietly(sourceStamp, targetStamp);

    if (sourceHealthy && !integrityCheckPasses(target.storeURL))
        throw MigrationError::integrityCheckFailed();

    const std::pair<QString, QString> folders[] = {{source.recordingsRoot, target.recordingsRoot},
                                                   {attachmentsOf(source), attachmentsOf(target)}};
    for (const auto &[from, to] : folders) {
        if (!QFileInfo::exists(from))
            continue;
        if (!OwnerOnlyFiles::makeFolder(QFileInfo(to).absolutePath()))
            failWithFileError(QStringLiteral("не удаётся создать папку"), QFileInfo(to).absolutePath());
        copyFolderReplacing(from, to);
        if (folderSize(from) != folderSize(to))
            throw MigrationError::integrityCheckFailed();
    }

    for (const QString &name : journalNames) {
        const QString from = QDir(source.dataDir).filePath(name);
        const QString to = QDir(target.dataDir).filePath(name);
        if (QFileInfo::exists(from) && from != to)
            copyQuietly(from, to);
    }

    // Everything is copied and checked: only now does the old folder give up its data.
    for (const QString &file : sourceFiles) {
        if (QFileInfo::exists(file))
            QFile::remove(file);
    }
    if (sourceStamp != targetStamp)
        QFile::remove(sourceStamp);
    for (const QString &name : journalNames) {
        const QString from = QDir(source.dataDir).filePath(name);
        const QString to = QDir(target.dataDir).filePath(name);
        if (from != to && QFileInfo::exists(from) && QFileInfo::exists(to))
            QFile::remove(from);
    }
    for (const auto &[from, to] : folders) {
        if (QFileInfo::exists(from))
            removeQuietly(from);
    }
}

} // namespace sayloom::StorageManager

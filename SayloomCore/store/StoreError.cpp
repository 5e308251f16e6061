#include "StoreError.h"

#include <QDir>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

QString shown(const QString &path)
{
    return path.isEmpty() ? u"(в памяти)"_s : QDir::toNativeSeparators(path);
}

QString unsavedTail(StoreError::Operation operation)
{
    switch (operation) {
    case StoreError::Operation::Save: return u" Изменения не сохранены, файл остался прежним."_s;
    case StoreError::Operation::Migrate: return u" Файл оставлен без изменений."_s;
    case StoreError::Operation::Open: return u" Файл оставлен без изменений."_s;
    case StoreError::Operation::Fetch: return QString();
    }
    return QString();
}

} // namespace

StoreError StoreError::notADatabase(const QString &path)
{
    return StoreError(Case::NotADatabase,
                      u"Файл «%1» не является базой данных SQLite: он повреждён или это файл другого "
                      u"формата. Файл оставлен без изменений."_s.arg(shown(path)));
}

StoreError StoreError::foreignDatabase(const QString &path)
{
    return StoreError(Case::ForeignDatabase,
                      u"Файл «%1» — база данных другой программы, а не хранилище Sayloom. Файл оставлен "
                      u"без изменений."_s.arg(shown(path)));
}

StoreError StoreError::newerVersion(const QString &path, int storedVersion, int knownVersion)
{
    return StoreError(Case::NewerVersion,
                      u"Хранилище «%1» записано более новой версией Sayloom (версия схемы %2, эта версия "
                      u"программы знает только до %3). Обновите программу; файл оставлен без изменений."_s
                          .arg(shown(path))
                          .arg(storedVersion)
                          .arg(knownVersion));
}

StoreError StoreError::misuse(const QString &what)
{
    return StoreError(Case::Misuse, u"Ошибка работы с хранилищем: %1."_s.arg(what));
}

StoreError StoreError::fromSqlite(int code, const QString &detail, Operation operation, const QString &path)
{
    const QString tail = unsavedTail(operation);
    switch (code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return notADatabase(path);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StoreError(Case::Locked,
                          u"Хранилище «%1» занято другой программой или другим подключением, и дождаться "
                          u"его не удалось.%2 Повторите попытку позже."_s.arg(shown(path), tail));
    case SQLITE_READONLY:
        return StoreError(Case::ReadOnly,
                          u"Хранилище «%1» доступно только для чтения: записать в него нельзя.%2"_s.arg(
                              shown(path), tail));
    case SQLITE_FULL:
        return StoreError(Case::DiskFull,
                          u"На диске не хватает места для хранилища «%1».%2 Освободите место и повторите."_s
                              .arg(shown(path), tail));
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return StoreError(Case::CannotOpen,
                          u"Не удалось открыть хранилище «%1»: нет доступа к файлу или к его папке."_s.arg(
                              shown(path)));
    case SQLITE_IOERR:
        return StoreError(operation == Operation::Fetch ? Case::FetchFailed : Case::SaveFailed,
                          u"Не удалось %1 хранилище «%2»: диск сообщил об ошибке чтения или записи.%3"_s.arg(
                              operation == Operation::Fetch ? u"прочитать"_s : u"записать"_s, shown(path), tail));
    default:
        break;
    }
    switch (operation) {
    case Operation::Open:
        return StoreError(Case::CannotOpen,
                          u"Не удалось открыть хранилище «%1»: внутренняя ошибка базы данных (%2).%3"_s.arg(shown(path), detail, tail));
    case Operation::Migrate:
        return StoreError(Case::MigrationFailed,
                          u"Не удалось обновить хранилище «%1» до новой версии: ошибка при переносе данных (%2).%3"_s.arg(shown(path), detail,
                                                                                           tail));
    case Operation::Save:
        return StoreError(Case::SaveFailed,
                          u"Не удалось сохранить изменения в хранилище «%1»: база данных отказала в записи (%2).%3"_s.arg(shown(path), detail,
                                                                                        tail));
    case Operation::Fetch:
        return StoreError(Case::FetchFailed,
                          u"Не удалось прочитать данные из хранилища «%1»: внутренняя ошибка базы данных (%2)."_s.arg(shown(path), detail));
    }
    return StoreError(Case::SaveFailed, detail);
}

} // namespace sayloom

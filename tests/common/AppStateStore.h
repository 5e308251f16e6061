#pragma once

#include "records/Records.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <sqlite3.h>

#include <memory>

namespace sayloom::testing {

// A store file with a recordings root beside it, in a folder of its own.
class AppStateStore {
public:
    AppStateStore() : m_folder(QDir::tempPath() + QStringLiteral("/sayloom-appstate-XXXXXX"))
    {
        QDir().mkpath(recordingsRoot());
        m_container = ModelContainer::open(ArchiveSchema::schema(), storePath());
    }

    QString storePath() const { return m_folder.path() + QStringLiteral("/default.store"); }
    QString recordingsRoot() const { return m_folder.path() + QStringLiteral("/Recordings"); }
    QString outside() const { return m_folder.path(); }
    ModelContainer &container() { return *m_container; }
    const std::shared_ptr<ModelContainer> &sharedContainer() const { return m_container; }
    ModelContext &context() { return m_container->mainContext(); }

    // Runs SQL on the file through a connection of its own; false when it fails.
    bool runSql(const QString &sql) const
    {
        sqlite3 *db = nullptr;
        const bool ok = sqlite3_open(storePath().toUtf8().constData(), &db) == SQLITE_OK
                        && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }
    // Every later save that deletes a row of the table fails.
    bool failDeletesOf(const QString &table) const
    {
        return runSql(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE DELETE ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                          .arg(table));
    }

    Meeting meeting(const QString &title, const std::optional<QString> &folder = std::nullopt)
    {
        Meeting meeting(QUuid::createUuid(), title, Date(1'772'746'200), 60, QStringLiteral("done"), folder);
        context().insert(meeting);
        if (folder)
            QDir().mkpath(recordingsRoot() + QLatin1Char('/') + *folder);
        return meeting;
    }
    Utterance line(Meeting &meeting, double start, const QString &text = QStringLiteral("реплика"))
    {
        Utterance line(QUuid::createUuid(), start, start + 1, text);
        context().insert(line);
        line.setMeeting(meeting);
        return line;
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_folder;
    std::shared_ptr<ModelContainer> m_container;
};

} // namespace sayloom::testing

#pragma once

#include "projects/ProjectTree.h"
#include "records/Records.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <sqlite3.h>

#include <memory>

namespace sayloom::testing {

// A readable fixed id per number: 00000000-0000-4000-8000-<n as 12 digits>.
inline QUuid projectID(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline ProjectTree::Node treeNode(int n, std::optional<int> parent, const QString &name, qint64 sortIndex = 0,
                                  double createdAt = 1'700'000'000)
{
    return {projectID(n), parent ? std::optional<QUuid>(projectID(*parent)) : std::nullopt, name, sortIndex, Date(createdAt)};
}

// An archive in a store file of its own.
class ProjectArchive {
public:
    ProjectArchive() : m_folder(QDir::tempPath() + QStringLiteral("/sayloom-projects-XXXXXX"))
    {
        m_container = ModelContainer::open(ArchiveSchema::schema(), storePath());
    }

    QString storePath() const { return m_folder.path() + QStringLiteral("/default.store"); }
    ModelContext &context() { return m_container->mainContext(); }
    std::shared_ptr<ModelContainer> openAgain() const { return ModelContainer::open(ArchiveSchema::schema(), storePath()); }

    // Runs SQL on the file through a connection of its own; false when it fails.
    bool runSql(const QString &sql) const
    {
        sqlite3 *db = nullptr;
        bool ok = sqlite3_open(storePath().toUtf8().constData(), &db) == SQLITE_OK
                  && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

    Project project(const QString &name, const std::optional<Project> &parent = std::nullopt, qint64 sortIndex = 0,
                    double createdAt = 1'700'000'000)
    {
        Project project(QUuid::createUuid(), name, -1, Date(createdAt));
        project.setSortIndex(sortIndex);
        if (parent)
            project.setParentProjectID(parent->id());
        context().insert(project);
        return project;
    }

    Meeting meeting(const QString &title, double startedAt)
    {
        Meeting meeting(QUuid::createUuid(), title, Date(startedAt));
        context().insert(meeting);
        return meeting;
    }

private:
    QTemporaryDir m_folder;
    std::shared_ptr<ModelContainer> m_container;
};

} // namespace sayloom::testing

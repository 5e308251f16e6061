#pragma once

#include "ArchiveFixture.h"
#include "TestSupport.h"
#include "records/Records.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace sayloom::testing {

inline std::shared_ptr<ModelContainer> inMemoryArchive()
{
    return ModelContainer::inMemory(ArchiveSchema::schema());
}

// A fresh folder per test, removed at the end.
class ArchiveFolder {
public:
    ArchiveFolder() : m_dir(QDir::tempPath() + QStringLiteral("/sayloom-records-XXXXXX")) {}
    QString path(const QString &name = QStringLiteral("default.store")) const { return m_dir.path() + u'/' + name; }
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace sayloom::testing

#pragma once

#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "projects/ProjectTree.h"

#include <QUuid>

namespace sayloom::testing {

// A readable fixed id per number: 00000000-0000-4000-8000-<n as 12 digits>.
inline QUuid projectID(int n)
{
    return fixedUuid(n);
}

inline ProjectTree::Node treeNode(int n, std::optional<int> parent, const QString &name, qint64 sortIndex = 0,
                                  double createdAt = 1'700'000'000)
{
    return {projectID(n), parent ? std::optional<QUuid>(projectID(*parent)) : std::nullopt, name, sortIndex, Date(createdAt)};
}

} // namespace sayloom::testing

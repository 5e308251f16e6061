#pragma once

#include <QString>

namespace sayloom {

// Folders and files with private data are created for their owner only: folders 0700, files 0600.
namespace OwnerOnlyFiles {

// Makes the folder and any missing parents; every folder made here is owner-only, existing ones
// keep their permissions. True when the folder exists afterwards.
bool makeFolder(const QString &path);
// Creates a new, empty file readable and writable by its owner only; false when something
// already exists at the path or it cannot be created.
bool createNewFile(const QString &path);
// Restricts an existing file to its owner.
bool restrictFile(const QString &path);

} // namespace OwnerOnlyFiles

} // namespace sayloom

#pragma once

#include "foundation/Error.h"

#include <QString>

namespace sayloom {

// A file operation on a model folder that failed; the message names the path and the reason.
class ModelFileError : public Error {
public:
    using Error::Error;
};

namespace ModelFiles {

// Creates the folder with its missing parents; throws `ModelFileError`.
void makeFolder(const QString &path);
// rename(2): the same file system, one step. Throws `ModelFileError`.
void movePath(const QString &from, const QString &to);
// Removes a file, a link or a whole folder (links inside are removed, never followed). Quiet:
// returns whether the path is gone.
bool removePath(const QString &path);
// Removes like `removePath` but throws `ModelFileError` when the path is still there.
void removePathOrThrow(const QString &path);
// Whether anything (also a dangling link) is at the path.
bool exists(const QString &path);

} // namespace ModelFiles

} // namespace sayloom

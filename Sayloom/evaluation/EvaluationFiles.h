#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// File helpers of the evaluation commands: their caches and outputs hold call audio and
// transcripts, so folders are made owner-only (0700) and files are written owner-only (0600),
// whole, through a temporary file that is renamed into place, so that a reader never sees half a
// file.
namespace sayloom::EvaluationFiles {

// Makes the folder and its missing parents, owner-only; throws `SimpleError` when it cannot.
void makePrivateFolder(const QString &path);
// Writes the bytes to a new temporary file beside `path` (0600), then renames it over `path`.
// Throws `SimpleError` naming the file when a step fails; the temporary file is removed then.
void writeAtomically(const QString &path, const QByteArray &bytes);
// The same without throwing: none when the file was written, else the system's reason.
std::optional<QString> tryWriteAtomically(const QString &path, const QByteArray &bytes);
// The whole content of a regular file; none when it cannot be read.
std::optional<QByteArray> readWhole(const QString &path);

} // namespace sayloom::EvaluationFiles

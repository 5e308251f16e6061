#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QFile;

namespace sayloom {

// Appending to log and journal files. Every call opens the file anew in append mode (created
// owner-only, 0600, close-on-exec), so each write lands at the end as one unit, also between
// processes. Nothing here reports a failure: a file that cannot be opened or written loses the data.
namespace LogFileAppend {

// Appends `data` in one write. With `ensureNewline`, a file whose last byte is not a line feed
// first gets one, so that a record cut short by a crash does not swallow the next one. The data
// itself is written as given (no line feed is added at its end).
void append(const QByteArray &data, const QString &path, bool ensureNewline);

// The file opened for appending (read-write when `readable`, else write-only); the handle closes
// its descriptor when released. None when the file cannot be opened.
std::unique_ptr<QFile> openForAppend(const QString &path, bool readable);

// Closes a handle, ignoring a failure.
void closeQuietly(QFile &file);

} // namespace LogFileAppend

} // namespace sayloom

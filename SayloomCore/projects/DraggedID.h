#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

class QMimeData;

namespace sayloom {

// Reading the ids that a drag of meetings or projects carries. Drag data holds, under the kind's
// MIME type (`MeetingTransfer::contentType`, `ProjectTransfer::contentType`), one payload
// {"id":"<UUID>"} per line: a drag of one record is a single line, a drag of several records of one
// kind a line each. Qt hands the data over with the event, so it is read at once on the caller's
// thread.
namespace DraggedID {

// The ids of the lines that decode, in line order. A line that is not a JSON object with a string
// "id" holding a UUID is skipped (members besides "id" are ignored), as are empty lines.
QList<QUuid> decodeLines(const QByteArray &bytes);
// The ids the data carries under the MIME type; empty when it carries none that decode.
QList<QUuid> load(const QMimeData &data, const QString &mimeType);
// The bytes of a drag of these records: one payload a line.
QByteArray encodeLines(const QList<QUuid> &ids);

} // namespace DraggedID

} // namespace sayloom

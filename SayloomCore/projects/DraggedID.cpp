#include "projects/DraggedID.h"

#include "projects/RecordTransfer.h"

#include <QMimeData>

namespace sayloom::DraggedID {

QList<QUuid> decodeLines(const QByteArray &bytes)
{
    QList<QUuid> ids;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (const std::optional<QUuid> id = transferDetail::decodeID(line))
            ids.append(*id);
    }
    return ids;
}

QList<QUuid> load(const QMimeData &data, const QString &mimeType)
{
    if (!data.hasFormat(mimeType))
        return {};
    return decodeLines(data.data(mimeType));
}

QByteArray encodeLines(const QList<QUuid> &ids)
{
    QByteArray bytes;
    for (const QUuid &id : ids) {
        if (!bytes.isEmpty())
            bytes.append('\n');
        bytes.append(transferDetail::encodeID(id));
    }
    return bytes;
}

} // namespace sayloom::DraggedID

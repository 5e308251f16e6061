#include "foundation/ProcessStat.h"

#include <QFile>
#include <QString>

namespace sayloom {

std::optional<QList<QByteArray>> processStatFields(qint64 processId)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processId));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    return text.mid(nameEnd + 1).simplified().split(' ');
}

} // namespace sayloom

#include "framing/BridgeLineReader.h"

namespace sayloom {

QList<QByteArray> BridgeLineReader::append(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    if (m_overflowed)
        return lines;
    m_pending += bytes;
    qsizetype start = 0;
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n', start)) {
        if (end > start)
            lines.append(QByteArray(m_pending.constData() + start, end - start));
        start = end + 1;
    }
    m_pending.remove(0, start);
    if (m_pending.size() > m_limit) {
        m_overflowed = true;
        m_pending.clear();
    }
    return lines;
}

} // namespace sayloom

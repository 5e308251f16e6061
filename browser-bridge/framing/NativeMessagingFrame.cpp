#include "framing/NativeMessagingFrame.h"

#include <cstdint>
#include <cstring>

namespace sayloom::NativeMessagingFrame {

std::optional<QByteArray> encode(const QByteArray &payload)
{
    if (payload.size() > maxOutgoingBytes)
        return std::nullopt;
    const std::uint32_t length = std::uint32_t(payload.size());
    QByteArray frame(sizeof length, Qt::Uninitialized);
    std::memcpy(frame.data(), &length, sizeof length);
    frame += payload;
    return frame;
}

QList<QByteArray> Reader::append(const QByteArray &bytes)
{
    QList<QByteArray> payloads;
    if (m_overflowed)
        return payloads;
    m_pending += bytes;
    qsizetype offset = 0;
    while (m_pending.size() - offset >= qsizetype(sizeof(std::uint32_t))) {
        std::uint32_t length = 0;
        std::memcpy(&length, m_pending.constData() + offset, sizeof length);
        if (qint64(length) > qint64(m_limit)) {
            m_overflowed = true;
            m_pending.clear();
            return payloads;
        }
        if (m_pending.size() - offset - qsizetype(sizeof length) < qsizetype(length))
            break;
        payloads.append(QByteArray(m_pending.constData() + offset + sizeof length, qsizetype(length)));
        offset += qsizetype(sizeof length) + qsizetype(length);
    }
    m_pending.remove(0, offset);
    return payloads;
}

} // namespace sayloom::NativeMessagingFrame

#pragma once

#include <QByteArray>
#include <QList>

namespace sayloom {

// Splits a byte stream into lines ended by a line feed (0x0A). Empty lines are skipped; no other
// byte is special (a carriage return stays at the end of its line). The limit bounds only the
// unfinished remainder after an append: past it the reader drops it and overflows for good.
class BridgeLineReader {
public:
    explicit BridgeLineReader(qsizetype limit) : m_limit(limit) {}

    // The non-empty lines completed by these bytes, without their line feed, in order.
    QList<QByteArray> append(const QByteArray &bytes);
    bool overflowed() const { return m_overflowed; }

private:
    QByteArray m_pending;
    qsizetype m_limit;
    bool m_overflowed = false;
};

} // namespace sayloom

#pragma once

#include <QByteArray>
#include <QList>

namespace sayloom::DER {

// The few DER encodings the kit's certificates need (ITU-T X.690).
QByteArray length(qsizetype length);
QByteArray tlv(unsigned char tag, const QByteArray &content);
QByteArray sequence(const QList<QByteArray> &elements);
// Elements stay in the given order.
QByteArray set(const QList<QByteArray> &elements);
// Big-endian magnitude of a non-negative integer to its minimal INTEGER; empty stands for zero.
QByteArray integer(const QByteArray &magnitude);
QByteArray oid(const QByteArray &content);
QByteArray bitString(const QByteArray &content);

} // namespace sayloom::DER

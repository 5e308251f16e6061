#pragma once

#include "tls/TlsContext.h"

#include <QByteArray>
#include <QList>

#include <memory>

namespace sayloom {

// TLS settings of connections to relay servers: TLS 1.3 only, one ALPN id per role, no client
// certificate, and the relay's certificate accepted by its key fingerprint alone.
namespace RelayTLS {

inline const QByteArray macALPN = QByteArrayLiteral("brel-relay-mac/1");      // the control link
inline const QByteArray deviceALPN = QByteArrayLiteral("brel-relay-dev/1");   // a phone's connection
inline const QByteArray dataALPN = QByteArrayLiteral("brel-relay-data/1");    // one accepted phone

// True when the fingerprint is one of the pins; an empty pin list accepts nothing.
bool pinAccepts(const QList<QByteArray> &pins, const std::optional<QByteArray> &fingerprint);

std::shared_ptr<TlsContext> context(QList<QByteArray> pins, QByteArray alpn);

} // namespace RelayTLS

} // namespace sayloom

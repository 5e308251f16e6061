#pragma once

#include "localsocket/MCPBridge.h"

#include <QByteArray>
#include <QString>

namespace sayloom {

// The host's end of the application's socket: connect to it and write whole buffers. Both are
// bounded in time (`MCPBridge::peerTimeout`): an application that takes no bytes counts as gone.
namespace BridgeSocket {

using Failure = MCPBridge::BridgeError;

// A connected, blocking, close-on-exec descriptor. Throws `Failure`: `pathTooLong` above 107
// UTF-8 bytes (no socket is made), `syscall` with "socket" or "connect" (nothing stays open).
int connect(const QString &path);
// Every byte or a `Failure` (`syscall` with "write"); an empty buffer returns at once.
void writeAll(const QByteArray &bytes, int descriptor);

} // namespace BridgeSocket

} // namespace sayloom

#include "framing/BridgeSocket.h"

namespace sayloom::BridgeSocket {

int connect(const QString &path)
{
    return MCPBridge::connect(path);
}

void writeAll(const QByteArray &bytes, int descriptor)
{
    MCPBridge::writeAll(descriptor, bytes);
}

} // namespace sayloom::BridgeSocket

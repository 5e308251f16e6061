#pragma once

#include "protocol/BridgeMessages.h"

#include <QString>

#include <optional>

namespace sayloom {

// Where the browser-signal listener hands what the host programs send: every message but "hello"
// and the end of every admitted connection. Called on the listener's thread, messages of one
// connection in the order of their lines; an implementation hands the work to its own queue.
class BrowserSignalReceiver {
public:
    virtual ~BrowserSignalReceiver() = default;

    // `origin` is the connection's number, `browser` the browser the peer check found for it,
    // `hostSeconds` the monotonic time at which the listener read the bytes.
    virtual void receiveBridgeMessage(const BridgeInbound &message, int origin,
                                      const std::optional<QString> &browser, double hostSeconds) = 0;
    virtual void connectionClosed(int origin, double hostSeconds) = 0;
};

} // namespace sayloom

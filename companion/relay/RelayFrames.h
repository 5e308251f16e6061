#pragma once

#include "foundation/Error.h"
#include "relay/RelayWire.h"

#include <QCoroTask>

namespace sayloom {

class TlsStream;

// Relay control frames over a stream, read with exact-size reads so that nothing after a frame is
// taken from the stream: after connected or spliced the same stream carries raw bytes.
namespace RelayFrames {

// The stream ended before a whole frame arrived.
class ReadError : public Error {
public:
    ReadError();
};

// The next message, skipping up to 8 frames of unknown optional kinds in a row. Throws `ReadError`,
// `RelayWire::Failure` or the stream's error. A failed read leaves the stream open.
QCoro::Task<RelayWire::Message> read(TlsStream &stream, int skipped = 0);
// Writes the message's frame whole; a message that cannot be encoded is not sent, and a broken
// stream shows at the next read.
void send(TlsStream &stream, const RelayWire::Message &message);

} // namespace RelayFrames

} // namespace sayloom

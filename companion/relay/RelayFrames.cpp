#include "relay/RelayFrames.h"

#include "tls/TlsStream.h"

#include <QPointer>

namespace sayloom::RelayFrames {

ReadError::ReadError() : Error(QStringLiteral("Сервер-посредник закрыл соединение.")) {}

QCoro::Task<RelayWire::Message> read(TlsStream &stream, int skipped)
{
    // A stream deleted while a read waits must not be touched when the read resumes.
    const QPointer<TlsStream> alive(&stream);
    try {
        for (;; ++skipped) {
            const QByteArray header = co_await stream.readExactly(RelayWire::headerSize);
            if (!alive)
                throw ReadError();
            const RelayWire::Header parsed = RelayWire::parseHeader(header);
            QByteArray body;
            if (parsed.bodyLength > 0)
                body = co_await stream.readExactly(parsed.bodyLength);
            if (!alive)
                throw ReadError();
            std::optional<RelayWire::Message> message = RelayWire::decodeBody(parsed.kind, body);
            if (message)
                co_return std::move(*message);
            if (skipped >= RelayWire::maxSkippedFrames)
                throw RelayWire::Failure(RelayWire::Failure::Reason::malformed);
        }
    } catch (const StreamClosed &) {
        throw ReadError();
    }
}

void send(TlsStream &stream, const RelayWire::Message &message)
{
    QByteArray frame;
    try {
        frame = RelayWire::encode(message);
    } catch (const RelayWire::Failure &) {
        return;
    }
    stream.write(frame);
}

} // namespace sayloom::RelayFrames

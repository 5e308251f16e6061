#include "relay/RelayWire.h"

#include "crypto/Crypto.h"
#include "relay/RelayConstants.h"

#include <QStringDecoder>

namespace sayloom::RelayWire {

namespace {

QString failureMessage(Failure::Reason reason)
{
    switch (reason) {
    case Failure::Reason::unknownCritical:
        return QStringLiteral("Сервер-посредник прислал сообщение неизвестного обязательного вида.");
    case Failure::Reason::tooLong:
        return QStringLiteral("Сообщение сервера-посредника длиннее допустимого.");
    case Failure::Reason::malformed:
        return QStringLiteral("Сообщение сервера-посредника повреждено.");
    case Failure::Reason::duplicateExt:
        return QStringLiteral("В сообщении сервера-посредника повторяется расширение.");
    case Failure::Reason::tooManyExts:
        return QStringLiteral("В сообщении сервера-посредника слишком много расширений.");
    }
    return {};
}

[[noreturn]] void fail(Failure::Reason reason)
{
    throw Failure(reason);
}

class Writer {
public:
    void u8(std::uint8_t value) { m_bytes.append(char(value)); }
    void u16(std::uint16_t value)
    {
        u8(std::uint8_t(value >> 8));
        u8(std::uint8_t(value));
    }
    void u64(std::uint64_t value)
    {
        for (int shift = 56; shift >= 0; shift -= 8)
            u8(std::uint8_t(value >> shift));
    }
    void fixed(const QByteArray &bytes, qsizetype size)
    {
        if (bytes.size() != size)
            fail(Failure::Reason::malformed);
        m_bytes += bytes;
    }
    void len8(const QByteArray &bytes)
    {
        if (bytes.size() > 0xFF)
            fail(Failure::Reason::malformed);
        u8(std::uint8_t(bytes.size()));
        m_bytes += bytes;
    }
    void len16(const QByteArray &bytes)
    {
        if (bytes.size() > 0xFFFF)
            fail(Failure::Reason::malformed);
        u16(std::uint16_t(bytes.size()));
        m_bytes += bytes;
    }
    void exts(const Exts &extensions)
    {
        for (const Ext &ext : extensions) {
            u8(ext.type);
            len16(ext.value);
        }
    }
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

class Reader {
public:
    explicit Reader(const QByteArray &bytes) : m_bytes(bytes) {}

    QByteArray take(qsizetype count)
    {
        if (count > m_bytes.size() - m_position)
            fail(Failure::Reason::malformed);
        QByteArray part = m_bytes.mid(m_position, count);
        m_position += count;
        return part;
    }
    std::uint8_t u8() { return static_cast<unsigned char>(take(1)[0]); }
    std::uint16_t u16()
    {
        const QByteArray b = take(2);
        return std::uint16_t((static_cast<unsigned char>(b[0]) << 8) | static_cast<unsigned char>(b[1]));
    }
    std::uint64_t u64()
    {
        const QByteArray b = take(8);
        std::uint64_t value = 0;
        for (char c : b)
            value = (value << 8) | static_cast<unsigned char>(c);
        return value;
    }
    QByteArray len8() { return take(u8()); }
    QByteArray len16() { return take(u16()); }
    Exts exts()
    {
        Exts extensions;
        while (m_position < m_bytes.size()) {
            Ext ext;
            ext.type = u8();
            ext.value = len16();
            for (const Ext &seen : extensions)
                if (seen.type == ext.type)
                    fail(Failure::Reason::duplicateExt);
            if (extensions.size() == maxExtensions)
                fail(Failure::Reason::tooManyExts);
            extensions.append(std::move(ext));
        }
        return extensions;
    }

private:
    const QByteArray &m_bytes;
    qsizetype m_position = 0;
};

QByteArray checkedRelayName(const QByteArray &bytes, QString &name)
{
    if (bytes.isEmpty() || bytes.size() > 64)
        fail(Failure::Reason::malformed);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    name = decoder.decode(bytes);
    if (decoder.hasError())
        fail(Failure::Reason::malformed);
    return bytes;
}

void checkServiceAndTicket(const QByteArray &service, const QByteArray &ticket)
{
    if (service.size() > 64 || ticket.isEmpty() || ticket.size() > 64)
        fail(Failure::Reason::malformed);
}

QByteArray encodeBody(const Message &message)
{
    Writer w;
    std::visit(
        [&w](const auto &m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Hello>) {
                w.u64(m.features);
                w.fixed(m.nonce, 32);
            } else if constexpr (std::is_same_v<T, Auth>) {
                w.u64(m.features);
                w.len8(m.relayName.toUtf8());
                w.u8(m.alg);
                w.len16(m.publicKey);
                w.len16(m.signature);
            } else if constexpr (std::is_same_v<T, Ready>) {
                w.fixed(m.relayID, 16);
                w.u16(m.pingEvery);
                w.u16(m.maxSessions);
            } else if constexpr (std::is_same_v<T, Incoming>) {
                w.fixed(m.token, 16);
                w.fixed(m.phoneIP, 16);
                w.u16(m.phonePort);
                w.len8(m.service);
                w.len8(m.ticket);
            } else if constexpr (std::is_same_v<T, Refuse>) {
                w.fixed(m.token, 16);
                w.u16(m.reason);
            } else if constexpr (std::is_same_v<T, Ping> || std::is_same_v<T, Pong>) {
                w.u64(m.n);
            } else if constexpr (std::is_same_v<T, Bye>) {
                w.u16(m.reason);
                w.u16(m.drainS);
            } else if constexpr (std::is_same_v<T, Accept>) {
                w.fixed(m.token, 16);
            } else if constexpr (std::is_same_v<T, Spliced>) {
            } else if constexpr (std::is_same_v<T, Dial>) {
                w.u64(m.features);
                w.fixed(m.relayID, 16);
                w.len8(m.service);
                w.len8(m.ticket);
            } else if constexpr (std::is_same_v<T, Connected>) {
                w.u64(m.features);
            } else if constexpr (std::is_same_v<T, ErrorMessage>) {
                w.u16(m.code);
                w.u16(m.retryAfter);
            }
            w.exts(m.exts);
        },
        message);
    return w.bytes();
}

Message decodeKnownBody(Kind kind, const QByteArray &body)
{
    Reader r(body);
    switch (kind) {
    case Kind::hello: {
        Hello m;
        m.features = r.u64();
        m.nonce = r.take(32);
        m.exts = r.exts();
        return m;
    }
    case Kind::auth: {
        Auth m;
        m.features = r.u64();
        const QByteArray name = r.len8();
        m.alg = r.u8();
        m.publicKey = r.len16();
        m.signature = r.len16();
        checkedRelayName(name, m.relayName);
        m.exts = r.exts();
        return m;
    }
    case Kind::ready: {
        Ready m;
        m.relayID = r.take(16);
        m.pingEvery = r.u16();
        m.maxSessions = r.u16();
        m.exts = r.exts();
        return m;
    }
    case Kind::incoming: {
        Incoming m;
        m.token = r.take(16);
        m.phoneIP = r.take(16);
        m.phonePort = r.u16();
        m.service = r.len8();
        m.ticket = r.len8();
        checkServiceAndTicket(m.service, m.ticket);
        m.exts = r.exts();
        return m;
    }
    case Kind::refuse: {
        Refuse m;
        m.token = r.take(16);
        m.reason = r.u16();
        m.exts = r.exts();
        return m;
    }
    case Kind::ping: {
        Ping m;
        m.n = r.u64();
        m.exts = r.exts();
        return m;
    }
    case Kind::pong: {
        Pong m;
        m.n = r.u64();
        m.exts = r.exts();
        return m;
    }
    case Kind::bye: {
        Bye m;
        m.reason = r.u16();
        m.drainS = r.u16();
        m.exts = r.exts();
        return m;
    }
    case Kind::accept: {
        Accept m;
        m.token = r.take(16);
        m.exts = r.exts();
        return m;
    }
    case Kind::spliced: {
        Spliced m;
        m.exts = r.exts();
        return m;
    }
    case Kind::dial: {
        Dial m;
        m.features = r.u64();
        m.relayID = r.take(16);
        m.service = r.len8();
        m.ticket = r.len8();
        checkServiceAndTicket(m.service, m.ticket);
        m.exts = r.exts();
        return m;
    }
    case Kind::connected: {
        Connected m;
        m.features = r.u64();
        m.exts = r.exts();
        return m;
    }
    case Kind::error: {
        ErrorMessage m;
        m.code = r.u16();
        m.retryAfter = r.u16();
        m.exts = r.exts();
        return m;
    }
    }
    fail(Failure::Reason::malformed);
}

} // namespace

Failure::Failure(Reason reason) : Error(failureMessage(reason)), m_reason(reason) {}

std::optional<Kind> kindFromByte(std::uint8_t byte)
{
    switch (Kind(byte)) {
    case Kind::hello:
    case Kind::auth:
    case Kind::ready:
    case Kind::incoming:
    case Kind::refuse:
    case Kind::ping:
    case Kind::pong:
    case Kind::bye:
    case Kind::accept:
    case Kind::spliced:
    case Kind::dial:
    case Kind::connected:
    case Kind::error:
        return Kind(byte);
    }
    return std::nullopt;
}

Kind kindOf(const Message &message)
{
    static constexpr Kind kinds[] = {Kind::hello, Kind::auth,    Kind::ready,  Kind::incoming, Kind::refuse,
                                     Kind::ping,  Kind::pong,    Kind::bye,    Kind::accept,   Kind::spliced,
                                     Kind::dial,  Kind::connected, Kind::error};
    return kinds[message.index()];
}

int maxBody(std::uint8_t kind)
{
    const std::optional<Kind> known = kindFromByte(kind);
    if (!known)
        return (kind & 0x80) ? unknownOptionalMaxBody : 0;
    switch (*known) {
    case Kind::hello:
    case Kind::ready:
    case Kind::bye:
    case Kind::dial:
    case Kind::connected:
    case Kind::error:
        return 256;
    case Kind::auth:
        return 8192;
    case Kind::incoming:
        return 512;
    case Kind::refuse:
    case Kind::ping:
    case Kind::pong:
    case Kind::accept:
    case Kind::spliced:
        return 64;
    }
    return 0;
}

Header parseHeader(const QByteArray &bytes)
{
    if (bytes.size() < headerSize)
        fail(Failure::Reason::malformed);
    Header header;
    header.bodyLength = (static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1]);
    header.kind = static_cast<unsigned char>(bytes[2]);
    if (!kindFromByte(header.kind) && !(header.kind & 0x80))
        fail(Failure::Reason::unknownCritical);
    if (header.bodyLength > maxBody(header.kind))
        fail(Failure::Reason::tooLong);
    return header;
}

QByteArray encode(const Message &message)
{
    const QByteArray body = encodeBody(message);
    const auto kind = std::uint8_t(kindOf(message));
    if (body.size() > maxBody(kind))
        fail(Failure::Reason::tooLong);
    QByteArray frame;
    frame.reserve(headerSize + body.size());
    frame.append(char(body.size() >> 8));
    frame.append(char(body.size()));
    frame.append(char(kind));
    frame += body;
    return frame;
}

std::optional<Message> decodeBody(std::uint8_t kind, const QByteArray &body)
{
    const std::optional<Kind> known = kindFromByte(kind);
    if (!known) {
        if (!(kind & 0x80))
            fail(Failure::Reason::unknownCritical);
        if (body.size() > unknownOptionalMaxBody)
            fail(Failure::Reason::tooLong);
        return std::nullopt;
    }
    if (body.size() > maxBody(kind))
        fail(Failure::Reason::tooLong);
    return decodeKnownBody(*known, body);
}

DecodedFrame decodeFrame(const QByteArray &bytes)
{
    qsizetype offset = 0;
    for (int skipped = 0;; ++skipped) {
        const Header header = parseHeader(bytes.mid(offset, headerSize));
        const qsizetype end = offset + headerSize + header.bodyLength;
        if (end > bytes.size())
            fail(Failure::Reason::malformed);
        std::optional<Message> message = decodeBody(header.kind, bytes.mid(offset + headerSize, header.bodyLength));
        offset = end;
        if (message)
            return {std::move(*message), offset};
        if (skipped == maxSkippedFrames)
            fail(Failure::Reason::malformed);
    }
}

Ext greaseExt()
{
    const QByteArray random = Crypto::randomBytes(2).value_or(QByteArray(2, '\0'));
    Ext ext;
    ext.type = std::uint8_t(0xF0 + (static_cast<unsigned char>(random[0]) & 0x0F));
    // 252 is the largest multiple of 9 below 256: rejecting the rest keeps the lengths uniform.
    int draw = static_cast<unsigned char>(random[1]);
    while (draw >= 252)
        draw = static_cast<unsigned char>(Crypto::randomBytes(1).value_or(QByteArray(1, '\0'))[0]);
    const int length = draw % 9;
    ext.value = Crypto::randomBytes(length).value_or(QByteArray(length, '\0'));
    return ext;
}

std::uint64_t greaseFeatures()
{
    const QByteArray random = Crypto::randomBytes(8).value_or(QByteArray(8, '\0'));
    return std::uint64_t(static_cast<unsigned char>(random[0])) << 56;
}

QByteArray macProofInput(const QByteArray &exporter, const QByteArray &nonce, const QString &relayName)
{
    return RelayConstants::macProofContext + exporter + nonce + relayName.toUtf8();
}

QByteArray relayID(std::uint8_t alg, const QByteArray &publicKey, const QString &relayName)
{
    const QByteArray input = RelayConstants::relayIdentifierContext + QByteArray(1, char(alg)) + publicKey
                           + relayName.toUtf8();
    return Crypto::sha256(input).left(16);
}

} // namespace sayloom::RelayWire

#include "TestRelay.h"

#include "crypto/Crypto.h"
#include "identity/Base64URL.h"
#include "relay/RelayFrames.h"
#include "relay/RelayProof.h"
#include "relay/RelayTLS.h"

#include <QTcpSocket>

namespace sayloom::testing {

TestRelay::TestRelay(Options options) : m_options(std::move(options)), m_identity(newIdentity())
{
    TlsContext::Settings settings;
    settings.role = TlsContext::Role::server;
    settings.identity = m_identity;
    settings.alpns = {RelayTLS::macALPN, RelayTLS::deviceALPN, RelayTLS::dataALPN};
    m_context = TlsContext::create(std::move(settings));
    acceptConnections();
}

TestRelay::~TestRelay()
{
    m_stopping = true;
}

RelayEntry TestRelay::entry() const
{
    return RelayEntry{m_options.name, {QStringLiteral("127.0.0.1")}, int(port()), {Base64URL::encode(pin())}};
}

bool TestRelay::sendToMac(const QByteArray &relayID, const RelayWire::Message &message)
{
    TlsStream *link = m_controlLinks.value(relayID);
    if (!link)
        return false;
    RelayFrames::send(*link, message);
    return true;
}

bool TestRelay::sendRawToMac(const QByteArray &relayID, const QByteArray &bytes)
{
    TlsStream *link = m_controlLinks.value(relayID);
    if (!link)
        return false;
    link->write(bytes);
    return true;
}

bool TestRelay::closeMac(const QByteArray &relayID)
{
    TlsStream *link = m_controlLinks.take(relayID);
    if (!link)
        return false;
    drop(link);
    return true;
}

bool TestRelay::ping(const QByteArray &relayID, std::uint64_t n)
{
    return sendToMac(relayID, RelayWire::Ping{n, {}});
}

void TestRelay::acceptConnections()
{
    // One loop that hands every accepted socket to its own conversation.
    [](TestRelay *relay) -> QCoro::Task<> {
        QPointer<TestRelay> guard(relay);
        while (guard && !guard->m_stopping) {
            QTcpSocket *socket = nullptr;
            try {
                socket = co_await guard->m_listener.accept();
            } catch (...) {
                co_return;
            }
            if (!guard) {
                delete socket;
                co_return;
            }
            auto *stream = new TlsStream(guard->m_context, socket, guard);
            guard->serve(stream);
        }
    }(this);
}

QCoro::Task<> TestRelay::serve(TlsStream *stream)
{
    // Every conversation may outlive the relay (its streams go with it, and their waits end a
    // turn of the event loop later): after each wait, nothing is touched once the relay is gone.
    QPointer<TestRelay> self(this);
    QPointer<TlsStream> guard(stream);
    try {
        co_await stream->handshake();
        if (!self)
            co_return;
        const QByteArray alpn = stream->negotiatedALPN().value_or(QByteArray());
        if (alpn == RelayTLS::macALPN)
            co_await serveControlLink(stream);
        else if (alpn == RelayTLS::deviceALPN)
            co_await serveDevice(stream);
        else if (alpn == RelayTLS::dataALPN)
            co_await serveData(stream);
        else
            drop(stream);
    } catch (...) {
        if (self && guard)
            drop(guard);
    }
}

QCoro::Task<> TestRelay::serveControlLink(TlsStream *link)
{
    QPointer<TestRelay> self(this);
    QPointer<TlsStream> guard(link);
    const QByteArray nonce = m_options.nonce.value_or(Crypto::randomBytes(32).value_or(QByteArray(32, '\1')));
    for (int i = 0; i < m_options.unknownFramesBeforeHello; ++i)
        link->write(QByteArray::fromHex("0002f5abcd"));
    RelayFrames::send(*link, RelayWire::Hello{m_options.helloFeatures, nonce, {RelayWire::greaseExt()}});

    const RelayWire::Message first = co_await RelayFrames::read(*link);
    if (!self)
        co_return;
    const auto *auth = std::get_if<RelayWire::Auth>(&first);
    const std::optional<QByteArray> exporter = RelayProof::exporter(*link);
    if (!auth || !exporter || !RelayProof::verifyAuth(*auth, *exporter, nonce, m_options.name)) {
        ++m_refusedAuths;
        RelayFrames::send(*link, RelayWire::ErrorMessage{RelayWire::ErrorCode::keyRefused, 30, {}});
        Q_EMIT authRefused();
        drop(link);
        co_return;
    }
    const QByteArray relayID = RelayWire::relayID(auth->alg, auth->publicKey, m_options.name);
    if (TlsStream *previous = m_controlLinks.value(relayID)) {
        RelayFrames::send(*previous, RelayWire::Bye{RelayWire::ByeReason::replaced, 0, {}});
        drop(previous);
    }
    m_controlLinks.insert(relayID, link);
    RelayFrames::send(*link, RelayWire::Ready{relayID, m_options.pingEvery, m_options.maxSessions, {}});
    Q_EMIT macReady(relayID);

    try {
        while (guard) {
            RelayWire::Message message = co_await RelayFrames::read(*link);
            if (!self)
                co_return;
            if (!guard)
                break;
            m_received.append(message);
            if (const auto *ping = std::get_if<RelayWire::Ping>(&message)) {
                RelayFrames::send(*link, RelayWire::Pong{ping->n, {}});
            } else if (const auto *pong = std::get_if<RelayWire::Pong>(&message)) {
                m_pongs.append(pong->n);
                Q_EMIT pongReceived(pong->n);
            } else if (const auto *refuse = std::get_if<RelayWire::Refuse>(&message)) {
                const PendingPhone pending = m_pendingPhones.take(refuse->token);
                if (pending.phone) {
                    RelayFrames::send(*pending.phone, RelayWire::ErrorMessage{refuse->reason, 0, {}});
                    drop(pending.phone);
                }
            }
        }
    } catch (...) {
    }
    if (!self)
        co_return;
    if (m_controlLinks.value(relayID) == link)
        m_controlLinks.remove(relayID);
    if (guard)
        drop(link);
}

QCoro::Task<> TestRelay::serveDevice(TlsStream *phone)
{
    QPointer<TestRelay> self(this);
    const RelayWire::Message message = co_await RelayFrames::read(*phone);
    if (!self)
        co_return;
    const auto *dial = std::get_if<RelayWire::Dial>(&message);
    if (!dial) {
        drop(phone);
        co_return;
    }
    TlsStream *link = m_controlLinks.value(dial->relayID);
    if (!link) {
        RelayFrames::send(*phone, RelayWire::ErrorMessage{RelayWire::ErrorCode::macNotConnected, 5, {}});
        drop(phone);
        co_return;
    }
    const QByteArray token = Crypto::randomBytes(16).value_or(QByteArray(16, '\2'));
    m_pendingPhones.insert(token, PendingPhone{phone, dial->relayID});
    RelayWire::Incoming incoming;
    incoming.token = token;
    incoming.phoneIP = QByteArray(10, '\0') + QByteArray(2, '\xFF') + QByteArray::fromHex("7f000001");
    if (auto *socket = qobject_cast<QTcpSocket *>(phone->transport()))
        incoming.phonePort = socket->peerPort();
    incoming.service = dial->service;
    incoming.ticket = dial->ticket;
    RelayFrames::send(*link, incoming);
}

QCoro::Task<> TestRelay::serveData(TlsStream *data)
{
    QPointer<TestRelay> self(this);
    const RelayWire::Message message = co_await RelayFrames::read(*data);
    if (!self)
        co_return;
    const auto *accept = std::get_if<RelayWire::Accept>(&message);
    const PendingPhone pending = accept ? m_pendingPhones.take(accept->token) : PendingPhone();
    if (!pending.phone) {
        RelayFrames::send(*data, RelayWire::ErrorMessage{RelayWire::ErrorCode::macNotConnected, 0, {}});
        drop(data);
        co_return;
    }
    RelayFrames::send(*data, RelayWire::Spliced{});
    RelayFrames::send(*pending.phone, RelayWire::Connected{RelayWire::greaseFeatures(), {}});
    ++m_spliced;
    splice(pending.phone, data);
}

void TestRelay::splice(TlsStream *a, TlsStream *b)
{
    const auto forward = [](TlsStream *from, QPointer<TlsStream> to) {
        if (to && from->bytesAvailable() > 0)
            to->write(from->readAll());
    };
    QPointer<TlsStream> pa(a);
    QPointer<TlsStream> pb(b);
    connect(a, &QIODevice::readyRead, b, [a, pb, forward] { forward(a, pb); });
    connect(b, &QIODevice::readyRead, a, [b, pa, forward] { forward(b, pa); });
    const auto closeBoth = [this, pa, pb] {
        if (pa)
            drop(pa);
        if (pb)
            drop(pb);
    };
    connect(a, &QIODevice::readChannelFinished, this, closeBoth);
    connect(b, &QIODevice::readChannelFinished, this, closeBoth);
    connect(a, &TlsStream::failed, this, closeBoth);
    connect(b, &TlsStream::failed, this, closeBoth);
    // Bytes that came in right behind the last frame are already waiting.
    forward(a, pb);
    forward(b, pa);
}

void TestRelay::drop(TlsStream *stream)
{
    if (!stream || stream->property("dropped").toBool())
        return;
    stream->setProperty("dropped", true);
    stream->close();
    stream->deleteLater();
}

} // namespace sayloom::testing

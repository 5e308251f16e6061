#include "StubComputer.h"

#include "crypto/Crypto.h"
#include "crypto/Ed25519.h"
#include "identity/Base64URL.h"
#include "records/JSONFields.h"
#include "relay/RelayFrames.h"
#include "relay/RelayProof.h"
#include "relay/RelayTLS.h"
#include "tls/CompanionTLS.h"
#include "tls/TcpOptions.h"
#include "wire/CompanionWire.h"
#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QTcpSocket>

namespace sayloom::testing {

int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

ScriptedRelay::ScriptedRelay() : identity(newIdentity())
{
    TlsContext::Settings settings;
    settings.role = TlsContext::Role::server;
    settings.identity = identity;
    settings.alpns = {RelayTLS::deviceALPN};
    context = TlsContext::create(std::move(settings));
}

RelayEntry ScriptedRelay::entry() const
{
    return RelayEntry{QStringLiteral("scripted"), {QStringLiteral("127.0.0.1")}, int(listener.port()),
                      {Base64URL::encode(identity.fingerprint())}};
}

void ScriptedRelay::acceptDial()
{
    phone = runSync([](ScriptedRelay *relay) -> QCoro::Task<std::unique_ptr<TlsStream>> {
        QTcpSocket *socket = co_await relay->listener.accept();
        auto stream = std::make_unique<TlsStream>(relay->context, socket);
        co_await stream->handshake();
        co_return std::move(stream);
    }(this));
    const RelayWire::Message message = runSync(RelayFrames::read(*phone));
    if (!std::holds_alternative<RelayWire::Dial>(message))
        throw std::runtime_error("the phone sent no dial");
    dial = std::get<RelayWire::Dial>(message);
}

StubComputer::StubComputer(Options options)
    : m_options(std::move(options)),
      m_identity(m_options.identity.value_or(newIdentity())),
      m_secret(Crypto::randomBytes(32).value_or(QByteArray(32, 's')))
{
    // A secret whose Base64 form holds "+", "/" and "=" in the standard alphabet.
    m_secret[0] = char(0xfb);
    m_secret[1] = char(0xff);
    const auto verify = [this](const std::optional<QByteArray> &fingerprint, const std::optional<QByteArray> &alpn) {
        if (alpn == CompanionWire::pairALPN)
            return true;
        return fingerprint && m_pairedPhones.contains(*fingerprint);
    };
    if (m_options.agreeNoChannel) {
        TlsContext::Settings settings;
        settings.role = TlsContext::Role::server;
        settings.identity = m_identity;
        settings.requireClientCertificate = true;
        settings.verify = [](const std::optional<QByteArray> &, const std::optional<QByteArray> &) { return true; };
        m_context = TlsContext::create(std::move(settings));
    } else {
        m_context = CompanionTLS::context(m_identity, CompanionTLS::Server{}, verify);
    }
    if (!m_server.listen(QHostAddress(m_options.host), m_options.port))
        throw std::runtime_error("the stub computer cannot listen");
    m_port = m_server.serverPort();
    connect(&m_server, &QTcpServer::newConnection, this, &StubComputer::takeConnections);
}

StubComputer::~StubComputer()
{
    for (QTcpSocket *socket : std::as_const(m_silentSockets))
        delete socket;
}

CompanionWire::PairingLink StubComputer::pairingLink() const
{
    CompanionWire::PairingLink link;
    link.fingerprint = m_identity.fingerprint();
    link.secret = m_secret;
    link.addresses = {m_options.host};
    link.port = m_port;
    link.macName = m_options.name;
    return link;
}

MacRecord StubComputer::record() const
{
    MacRecord record;
    record.fingerprint = Base64URL::encode(m_identity.fingerprint());
    record.name = m_options.name;
    record.addresses = {m_options.host};
    record.port = m_port;
    record.relay = m_relayAccess;
    return record;
}

QByteArray StubComputer::clipBytes(const QString &meetingID, double start, double end)
{
    return meetingID.toUtf8() + QByteArray::number(start) + '-' + QByteArray::number(end) + QByteArray(70000, 'a');
}

void StubComputer::closeDirectPort()
{
    m_server.close();
}

int StubComputer::sessionCount() const
{
    int count = 0;
    for (const QPointer<TlsStream> &session : m_sessions)
        count += session && !session->isFinished() ? 1 : 0;
    return count;
}

void StubComputer::pushEvent(const QString &name, const QJsonObject &fields)
{
    QJsonObject event = fields;
    event.insert(QStringLiteral("event"), name);
    for (const QPointer<TlsStream> &session : std::as_const(m_sessions)) {
        if (session && !session->isFinished())
            CompanionWire::send(*session, CompanionWire::encodeJSON(event));
    }
}

void StubComputer::takeConnections()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(nullptr);
        if (m_options.silent) {
            m_silentSockets.append(socket);
            continue;
        }
        TcpOptions::apply(*socket);
        serve(new TlsStream(m_context, socket, this));
    }
}

void StubComputer::drop(TlsStream *stream)
{
    if (!stream || stream->property("dropped").toBool())
        return;
    stream->setProperty("dropped", true);
    stream->close();
    stream->deleteLater();
}

QCoro::Task<> StubComputer::serve(QPointer<TlsStream> stream)
{
    QPointer<StubComputer> self(this);
    try {
        co_await stream->handshake();
    } catch (...) {
        if (self && stream)
            drop(stream);
        co_return;
    }
    if (!self || !stream)
        co_return;
    const QByteArray alpn = stream->negotiatedALPN().value_or(QByteArray());
    if (alpn == CompanionWire::pairALPN)
        co_await servePairing(stream);
    else if (alpn == CompanionWire::sessionALPN)
        co_await serveSession(stream);
    else if (alpn == CompanionWire::blobALPN)
        co_await serveBlob(stream);
    else
        drop(stream);
}

QCoro::Task<> StubComputer::servePairing(QPointer<TlsStream> stream)
{
    QPointer<StubComputer> self(this);
    QByteArray payload;
    try {
        payload = co_await CompanionWire::receive(*stream, 65536);
    } catch (...) {
    }
    if (!self || !stream)
        co_return;
    const QJsonObject request = CompanionWire::decodeJSON(payload).value_or(QJsonObject());
    pairingRequests.append(request);
    if (pairingSilent)
        co_return;   // holds the connection without a word
    if (pairingReply && pairingReply->isEmpty()) {
        drop(stream);
        co_return;
    }
    QByteArray reply;
    if (pairingReply) {
        reply = *pairingReply;
    } else if (request.value(u"secret").toString() == Base64URL::encode(m_secret) && stream->peerFingerprint()) {
        m_pairedPhones.insert(*stream->peerFingerprint());
        reply = CompanionWire::encodeJSON(QJsonObject{{"ok", QJsonObject{{"macName", m_options.name}}}});
    } else {
        reply = R"({"err":{"code":"secret","message":"Код сопряжения устарел."}})";
    }
    try {
        co_await CompanionWire::send(*stream, reply);
    } catch (...) {
    }
    if (self && stream)
        drop(stream);
}

QJsonObject StubComputer::uploadState(const QString &uploadID) const
{
    const Upload upload = uploads.value(uploadID);
    QJsonObject state{{"uploadID", uploadID},
                      {"state", upload.state},
                      {"received", qint64(upload.received.size())},
                      {"size", upload.size}};
    if (upload.meetingID)
        state.insert(QStringLiteral("meetingID"), *upload.meetingID);
    return state;
}

QJsonObject StubComputer::answer(const QString &op, const QJsonObject &args)
{
    if (op == u"hello")
        return QJsonObject{{"ok", QJsonObject{{"protocol", 1},
                                              {"macName", m_options.name},
                                              {"features", QJsonArray{"assistant"}},
                                              {"port", m_port}}}};
    if (op == u"ping")
        return QJsonObject{{"ok", QJsonObject()}};
    if (op == u"people.list")
        return QJsonObject{{"ok", QJsonObject{{"people", QJsonArray{QJsonObject{{"id", "P1"}, {"name", "Анна"}}}}}}};
    if (op == u"upload.begin") {
        Upload &upload = uploads[args.value(u"uploadID").toString()];
        upload.size = JSONFields::integer(args, QStringLiteral("size")).value_or(0);
        upload.sha256 = args.value(u"sha256").toString();
        return QJsonObject{{"ok", uploadState(args.value(u"uploadID").toString())}};
    }
    if (op == u"upload.status")
        return QJsonObject{{"ok", uploadState(args.value(u"uploadID").toString())}};
    return QJsonObject{{"err", QJsonObject{{"code", "unknown"}, {"message", "Неизвестная операция."}}}};
}

QCoro::Task<> StubComputer::serveSession(QPointer<TlsStream> stream)
{
    QPointer<StubComputer> self(this);
    m_sessions.append(stream);
    while (true) {
        QByteArray payload;
        try {
            payload = co_await CompanionWire::receive(*stream, CompanionWire::maxFrame);
        } catch (...) {
            break;
        }
        if (!self || !stream)
            co_return;
        const QJsonObject request = CompanionWire::decodeJSON(payload).value_or(QJsonObject());
        const QString op = request.value(u"op").toString();
        if (op == u"ping")
            ++pingsAnswered;
        else
            requests.append(request);
        QJsonObject reply = answer(op, request.value(u"args").toObject());
        reply.insert(QStringLiteral("id"), request.value(u"id"));
        CompanionWire::send(*stream, CompanionWire::encodeJSON(reply));
    }
    if (self && stream)
        drop(stream);
}

QCoro::Task<> StubComputer::serveBlob(QPointer<TlsStream> stream)
{
    QPointer<StubComputer> self(this);
    try {
        while (true) {
            const QByteArray payload = co_await CompanionWire::receive(*stream, 65536);
            if (!self || !stream)
                co_return;
            const std::optional<QJsonObject> request = CompanionWire::decodeJSON(payload);
            if (!request)
                break;
            const QString op = request->value(u"op").toString();
            if (op == u"clip") {
                clipRequests.append(*request);
                const QByteArray excerpt = clipBytes(request->value(u"meetingID").toString(),
                                                     request->value(u"start").toDouble(),
                                                     request->value(u"end").toDouble());
                CompanionWire::send(*stream, CompanionWire::encodeJSON(QJsonObject{
                                                 {"ok", QJsonObject{{"bytes", qint64(excerpt.size())}, {"type", "audio/mp4"}}}}));
                CompanionWire::send(*stream, excerpt);
                continue;
            }
            if (op != u"upload")
                break;
            const QString uploadID = request->value(u"uploadID").toString();
            if (!uploads.contains(uploadID)) {
                CompanionWire::send(*stream, R"({"err":{"code":"unknown_upload","message":"Загрузка не объявлена."}})");
                continue;
            }
            CompanionWire::send(*stream, CompanionWire::encodeJSON(QJsonObject{
                                             {"ok", QJsonObject{{"offset", qint64(uploads[uploadID].received.size())}}}}));
            int chunks = 0;
            while (true) {
                const QByteArray chunk = co_await CompanionWire::receive(*stream, CompanionWire::maxBlobFrame);
                if (!self || !stream)
                    co_return;
                if (chunk.isEmpty())
                    break;
                uploads[uploadID].received += chunk;
                ++chunks;
                if (cutUploadAfterChunks && chunks >= *cutUploadAfterChunks) {
                    cutUploadAfterChunks.reset();
                    drop(stream);
                    co_return;
                }
            }
            Upload &upload = uploads[uploadID];
            const bool whole = upload.received.size() == upload.size
                            && QString::fromLatin1(Crypto::sha256(upload.received).toHex()) == upload.sha256;
            upload.state = whole ? QStringLiteral("done") : QStringLiteral("failed");
            if (whole)
                upload.meetingID = QStringLiteral("00000000-0000-4000-8000-000000000777");
            CompanionWire::send(*stream, CompanionWire::encodeJSON(QJsonObject{{"ok", uploadState(uploadID)}}));
        }
    } catch (...) {
    }
    if (self && stream)
        drop(stream);
}

QCoro::Task<> StubComputer::joinRelay(TestRelay &relay)
{
    m_relayKey = Ed25519::generate();
    m_ticket = Crypto::randomBytes(16).value_or(QByteArray(16, 't'));
    const RelayEntry entry = relay.entry();
    std::exception_ptr error;
    std::unique_ptr<TlsStream> link = co_await dialOnLoopback(RelayTLS::context(entry.pinData(), RelayTLS::macALPN),
                                                              quint16(entry.port), error);
    if (error)
        std::rethrow_exception(error);
    const RelayWire::Message hello = co_await RelayFrames::read(*link);
    const auto *greeting = std::get_if<RelayWire::Hello>(&hello);
    if (!greeting)
        throw std::runtime_error("the relay sent no hello");
    const std::optional<RelayWire::Auth> auth = RelayProof::makeAuth(*RelayProof::exporter(*link), greeting->nonce,
                                                                     relay.options().name, m_relayKey.get());
    RelayFrames::send(*link, *auth);
    const RelayWire::Message ready = co_await RelayFrames::read(*link);
    if (!std::holds_alternative<RelayWire::Ready>(ready))
        throw std::runtime_error("the relay did not accept the computer");

    RelayAccess access;
    access.ticket = Base64URL::encode(m_ticket);
    access.relayKey = Base64URL::encode(*Ed25519::publicBytes(m_relayKey.get()));
    access.alg = RelayWire::ed25519Algorithm;
    access.relays = {entry};
    m_relayAccess = access;
    TlsStream *stream = link.release();
    stream->setParent(this);
    serveControlLink(stream, &relay);
}

QCoro::Task<> StubComputer::serveControlLink(QPointer<TlsStream> link, TestRelay *relay)
{
    QPointer<StubComputer> self(this);
    const RelayEntry entry = relay->entry();
    try {
        while (link) {
            const RelayWire::Message message = co_await RelayFrames::read(*link);
            if (!self || !link)
                co_return;
            if (const auto *ping = std::get_if<RelayWire::Ping>(&message)) {
                RelayFrames::send(*link, RelayWire::Pong{ping->n, {}});
            } else if (const auto *incoming = std::get_if<RelayWire::Incoming>(&message)) {
                if (incoming->ticket == m_ticket) {
                    acceptRelayed(*incoming, entry);
                } else {
                    RelayFrames::send(*link, RelayWire::Refuse{incoming->token, RelayWire::RefuseReason::unknownTicket, {}});
                }
            }
        }
    } catch (...) {
    }
    if (self && link)
        drop(link);
}

QCoro::Task<> StubComputer::acceptRelayed(RelayWire::Incoming incoming, RelayEntry entry)
{
    QPointer<StubComputer> self(this);
    std::exception_ptr error;
    std::unique_ptr<TlsStream> data = co_await dialOnLoopback(RelayTLS::context(entry.pinData(), RelayTLS::dataALPN),
                                                              quint16(entry.port), error);
    if (!self || error)
        co_return;
    RelayFrames::send(*data, RelayWire::Accept{incoming.token, {}});
    const RelayWire::Message spliced = co_await RelayFrames::read(*data);
    if (!self || !std::holds_alternative<RelayWire::Spliced>(spliced))
        co_return;
    ++m_relayedArrivals;
    // The phone's companion TLS runs inside the spliced stream, as on a direct connection; the
    // inner stream owns the outer one.
    serve(new TlsStream(m_context, data.release(), this));
}

} // namespace sayloom::testing

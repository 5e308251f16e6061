#include "InstanceChannel.h"

#include "foundation/Log.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

// A request is one short line; anything longer is not from a copy of this program.
constexpr qsizetype maximumRequestBytes = 64 * 1024;
constexpr int requestTimeoutMs = 5000;

void logChannel(const QString &message)
{
    Log::write(u"InstanceChannel", message);
}

bool peerIsSameUser(QLocalSocket *socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const auto descriptor = static_cast<int>(socket->socketDescriptor());
    if (descriptor < 0 || ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

bool sendRequest(const QString &socketPath, const QJsonObject &request, std::chrono::milliseconds timeout)
{
    QLocalSocket socket;
    QDeadlineTimer deadline(timeout);
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return false;
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return false;
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
        answer += socket.readAll();
    }
    return answer.startsWith("ok\n");
}

} // namespace

InstanceChannel::InstanceChannel(QObject *parent) : QObject(parent) {}

InstanceChannel::~InstanceChannel()
{
    if (m_server)
        m_server->close();
}

bool InstanceChannel::listen(const QString &socketPath)
{
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        m_server->setMaxPendingConnections(16);
        connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::serveNextConnection);
    }
    QLocalServer::removeServer(socketPath);
    if (!m_server->listen(socketPath)) {
        logChannel(u"не удалось открыть сокет "_s + socketPath + u": "_s + m_server->errorString());
        return false;
    }
    return true;
}

void InstanceChannel::serveNextConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            logChannel(u"отклонено подключение процесса другого пользователя"_s);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QTimer::singleShot(requestTimeoutMs, socket, [socket] { socket->abort(); });
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0) {
                if (buffer->size() > maximumRequestBytes)
                    socket->abort();
                return;
            }
            const QJsonDocument document = QJsonDocument::fromJson(buffer->left(end));
            buffer->clear();
            const QJsonObject request = document.object();
            if (!document.isObject() || request.value(u"v"_s).toInt() != 1) {
                logChannel(u"непонятный запрос отклонён"_s);
                socket->abort();
                return;
            }
            QList<QUrl> links;
            for (const QJsonValue &value : request.value(u"open"_s).toArray()) {
                const QUrl url(value.toString(), QUrl::StrictMode);
                if (url.isValid())
                    links.append(url);
            }
            const bool activate = request.value(u"activate"_s).toBool();
            socket->write("ok\n");
            socket->disconnectFromServer();
            // The receivers may show alerts with their own event loops: let the answer go first.
            QTimer::singleShot(0, this, [this, links, activate] {
                if (!links.isEmpty())
                    Q_EMIT linksReceived(links);
                if (activate)
                    Q_EMIT activationRequested();
            });
        });
    }
}

bool InstanceChannel::sendLinks(const QString &socketPath, const QList<QUrl> &links,
                                std::chrono::milliseconds timeout)
{
    QJsonArray texts;
    for (const QUrl &link : links)
        texts.append(link.toString(QUrl::FullyEncoded));
    return sendRequest(socketPath, QJsonObject{{u"v"_s, 1}, {u"open"_s, texts}}, timeout);
}

bool InstanceChannel::sendActivate(const QString &socketPath, std::chrono::milliseconds timeout)
{
    return sendRequest(socketPath, QJsonObject{{u"v"_s, 1}, {u"activate"_s, true}}, timeout);
}

} // namespace sayloom

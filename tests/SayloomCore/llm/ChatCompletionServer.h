#pragma once

// A small OpenAI-compatible HTTP/1.1 server on 127.0.0.1 for the language-model client tests. It
// runs on the test's own thread (the client never blocks it), records every request and hands each
// one to the test's handler, which may answer at once, later, or piece by piece (server-sent
// events). Each answer closes its connection.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

namespace sayloom::testing {

class ChatCompletionServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;

        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
        QJsonArray messages() const { return json().value(QStringLiteral("messages")).toArray(); }
        QString messageContent(int index) const
        {
            return messages().at(index).toObject().value(QStringLiteral("content")).toString();
        }
    };

    // One request waiting for its answer.
    class Exchange {
    public:
        Request request;

        void respond(int status, const QByteArray &body, const QByteArray &headers = "Content-Type: application/json\r\n")
        {
            if (!m_socket)
                return;
            m_socket->write("HTTP/1.1 " + QByteArray::number(status) + " Status\r\n" + headers
                            + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            close();
        }
        // The head of an event stream; the body follows with `send` and ends with `finish`.
        void beginStream(int status = 200)
        {
            if (!m_socket)
                return;
            m_socket->write("HTTP/1.1 " + QByteArray::number(status)
                            + " Status\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
            m_socket->flush();
        }
        void send(const QByteArray &bytes)
        {
            if (m_socket) {
                m_socket->write(bytes);
                m_socket->flush();
            }
        }
        void finish() { close(); }
        bool isOpen() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

    private:
        friend class ChatCompletionServer;
        void close()
        {
            if (m_socket)
                m_socket->disconnectFromHost();
            if (m_onClose)
                std::exchange(m_onClose, {})();
        }
        QPointer<QTcpSocket> m_socket;
        std::function<void()> m_onClose;
    };
    using ExchangePointer = std::shared_ptr<Exchange>;
    using Handler = std::function<void(ExchangePointer)>;

    ChatCompletionServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }

    ~ChatCompletionServer()
    {
        for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
            socket->disconnect();
    }

    // The base URL of the API ("http://127.0.0.1:<port>" followed by `path`).
    QUrl url(const QString &path = QStringLiteral("/v1")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Answers the next requests in order, one canned answer each (after those, 500).
    void queue(int status, const QByteArray &body) { m_canned.push_back({status, body}); }

    const QList<Request> &requests() const { return m_requests; }
    int openExchanges() const { return m_open; }
    int mostOpenAtOnce() const { return m_mostOpen; }

    static QByteArray completion(const QString &content)
    {
        const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}};
        const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message}};
        return QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
    }
    static QByteArray toolCallsCompletion(const QJsonArray &calls)
    {
        const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                                  {QStringLiteral("content"), QJsonValue::Null},
                                  {QStringLiteral("tool_calls"), calls}};
        const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message}};
        return QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
    }
    static QByteArray delta(const QString &content)
    {
        const QJsonObject choice{{QStringLiteral("index"), 0},
                                 {QStringLiteral("delta"), QJsonObject{{QStringLiteral("content"), content}}}};
        return "data: " + QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson(QJsonDocument::Compact)
               + "\n\n";
    }

private:
    struct Connection {
        QByteArray inbox;
        bool handled = false;
    };

    void accept(QTcpSocket *socket)
    {
        auto connection = std::make_shared<Connection>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection] { onRead(socket, *connection); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    void onRead(QTcpSocket *socket, Connection &connection)
    {
        connection.inbox += socket->readAll();
        if (connection.handled)
            return;
        const qsizetype endOfHead = connection.inbox.indexOf("\r\n\r\n");
        if (endOfHead < 0)
            return;
        Request request;
        const QList<QByteArray> lines = connection.inbox.left(endOfHead).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (connection.inbox.size() < endOfHead + 4 + length)
            return;
        request.body = connection.inbox.mid(endOfHead + 4, length);
        connection.handled = true;
        m_requests.append(request);

        auto exchange = std::make_shared<Exchange>();
        exchange->request = request;
        exchange->m_socket = socket;
        ++m_open;
        m_mostOpen = std::max(m_mostOpen, m_open);
        exchange->m_onClose = [this] { --m_open; };
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [exchange] {
            if (exchange->m_onClose)
                std::exchange(exchange->m_onClose, {})();
        });
        if (m_handler) {
            m_handler(exchange);
        } else if (!m_canned.empty()) {
            const auto [status, body] = m_canned.front();
            m_canned.pop_front();
            exchange->respond(status, body);
        } else {
            exchange->respond(500, {});
        }
    }

    QTcpServer m_server;
    Handler m_handler;
    std::deque<std::pair<int, QByteArray>> m_canned;
    QList<Request> m_requests;
    int m_open = 0;
    int m_mostOpen = 0;
};

} // namespace sayloom::testing

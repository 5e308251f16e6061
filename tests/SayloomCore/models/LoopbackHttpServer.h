#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the model download tests and benchmark. It runs on a
// thread of its own and serves resources from memory or from a file with byte ranges, If-Range,
// ETags and 416, and can misbehave on purpose: cut a transfer in the middle, corrupt bytes, answer
// a range from the wrong place, ignore ranges or answer with a fixed status.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

namespace sayloom::testing {

class LoopbackHttpServer {
public:
    struct Resource {
        QByteArray body;          // served from memory, or
        QString file;             // from this file
        QByteArray etag;          // sent as "ETag" when not empty
        int status = 0;           // a fixed status with an empty body (0: serve normally)
        bool ignoreRange = false; // always answer 200 with the whole body
        bool always416 = false;   // answer 416 to every request that carries a Range
        qint64 cutAfter = -1;     // close the connection after this many body bytes...
        int cutTimes = 0;         // ...for this many requests
        qint64 corruptAt = -1;    // flip the byte at this offset of the resource
        qint64 rangeShift = 0;    // a 206 answer starts this many bytes away from the asked start
        bool noContentLength = false;
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers;   // lower-case names
    };

    LoopbackHttpServer()
    {
        m_anchor.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_anchor, [this] { startListening(); }, Qt::BlockingQueuedConnection);
    }

    ~LoopbackHttpServer()
    {
        QMetaObject::invokeMethod(
            &m_anchor, [this] { delete m_server; m_server = nullptr; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    void setResource(const QByteArray &path, Resource resource)
    {
        QMutexLocker lock(&m_mutex);
        m_resources.insert(path, std::move(resource));
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
    QString url(const QString &path) const { return baseUrl() + path; }

    QList<Request> requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    QList<Request> requestsFor(const QByteArray &path) const
    {
        QList<Request> found;
        for (const Request &request : requests()) {
            if (request.path == path)
                found.append(request);
        }
        return found;
    }
    void clearRequests()
    {
        QMutexLocker lock(&m_mutex);
        m_requests.clear();
    }

private:
    struct Connection {
        QTcpSocket *socket = nullptr;
        QByteArray inbox;
        bool responding = false;
        QByteArray memory;
        std::unique_ptr<QFile> file;
        qint64 position = 0;
        qint64 end = 0;
        qint64 sent = 0;
        qint64 cutAfter = -1;
        qint64 corruptAt = -1;
    };

    class Anchor : public QObject {};

    void startListening()
    {
        m_server = new QTcpServer();
        m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPort();
        QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                accept(socket);
        });
    }

    void accept(QTcpSocket *socket)
    {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { onRead(*connection); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, connection] { pump(*connection); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [connection] {
            connection->socket->deleteLater();
            connection->file.reset();
        });
    }

    void onRead(Connection &connection)
    {
        connection.inbox += connection.socket->readAll();
        if (connection.responding)
            return;
        const qsizetype endOfHeaders = connection.inbox.indexOf("\r\n\r\n");
        if (endOfHeaders < 0)
            return;
        connection.responding = true;
        const QList<QByteArray> lines = connection.inbox.left(endOfHeaders).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        if (request.path.startsWith('/'))
            request.path.remove(0, 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        Resource resource;
        bool found = false;
        {
            QMutexLocker lock(&m_mutex);
            m_requests.append(request);
            auto it = m_resources.find(request.path);
            if (it != m_resources.end()) {
                found = true;
                resource = *it;
                if (it->cutTimes > 0)
                    --it->cutTimes;
            }
        }
        respond(connection, request, found ? &resource : nullptr);
    }

    void sendHead(Connection &connection, int status, const QByteArray &reason, const QList<QByteArray> &headers)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
        for (const QByteArray &header : headers)
            head += header + "\r\n";
        head += "Connection: close\r\n\r\n";
        connection.socket->write(head);
    }

    void respond(Connection &connection, const Request &request, const Resource *resource)
    {
        if (!resource) {
            sendHead(connection, 404, "Not Found", {"Content-Length: 0"});
            connection.socket->disconnectFromHost();
            return;
        }
        if (resource->status != 0) {
            sendHead(connection, resource->status, "Status", {"Content-Length: 0"});
            connection.socket->disconnectFromHost();
            return;
        }
        qint64 size = resource->body.size();
        if (!resource->file.isEmpty()) {
            connection.file = std::make_unique<QFile>(resource->file);
            connection.file->open(QIODevice::ReadOnly);
            size = connection.file->size();
        } else {
            connection.memory = resource->body;
        }
        QList<QByteArray> headers;
        if (!resource->etag.isEmpty())
            headers.append("ETag: " + resource->etag);
        qint64 start = 0;
        bool partial = false;
        const QByteArray range = request.headers.value("range");
        if (!range.isEmpty() && !resource->ignoreRange) {
            if (resource->always416) {
                sendHead(connection, 416, "Range Not Satisfiable", {"Content-Length: 0"});
                connection.socket->disconnectFromHost();
                return;
            }
            const QByteArray ifRange = request.headers.value("if-range");
            if (ifRange.isEmpty() || ifRange == resource->etag) {
                start = range.mid(6, range.indexOf('-') - 6).toLongLong();
                if (start >= size) {
                    sendHead(connection, 416, "Range Not Satisfiable",
                             {"Content-Length: 0", "Content-Range: bytes */" + QByteArray::number(size)});
                    connection.socket->disconnectFromHost();
                    return;
                }
                partial = true;
            }
        }
        const qint64 servedStart = qBound<qint64>(0, start + (partial ? resource->rangeShift : 0), size);
        if (!resource->noContentLength)
            headers.append("Content-Length: " + QByteArray::number(size - servedStart));
        if (partial) {
            headers.append("Content-Range: bytes " + QByteArray::number(servedStart) + '-' + QByteArray::number(size - 1)
                           + '/' + QByteArray::number(size));
            sendHead(connection, 206, "Partial Content", headers);
        } else {
            sendHead(connection, 200, "OK", headers);
        }
        connection.position = servedStart;
        connection.end = size;
        connection.cutAfter = resource->cutTimes > 0 ? resource->cutAfter : -1;
        connection.corruptAt = resource->corruptAt;
        if (request.method == "HEAD")
            connection.position = connection.end;
        pump(connection);
    }

    void pump(Connection &connection)
    {
        if (!connection.responding || !connection.socket || connection.socket->state() != QAbstractSocket::ConnectedState)
            return;
        constexpr qint64 chunk = 256 * 1024;
        while (connection.socket->bytesToWrite() < 1024 * 1024 && connection.position < connection.end) {
            qint64 count = qMin(chunk, connection.end - connection.position);
            if (connection.cutAfter >= 0)
                count = qMin(count, connection.cutAfter - connection.sent);
            if (count <= 0)
                break;
            QByteArray data;
            if (connection.file) {
                connection.file->seek(connection.position);
                data = connection.file->read(count);
            } else {
                data = connection.memory.mid(connection.position, count);
            }
            if (connection.corruptAt >= connection.position && connection.corruptAt < connection.position + data.size())
                data[connection.corruptAt - connection.position] = char(data[connection.corruptAt - connection.position] ^ 0x5A);
            connection.socket->write(data);
            connection.position += data.size();
            connection.sent += data.size();
        }
        const bool cut = connection.cutAfter >= 0 && connection.sent >= connection.cutAfter;
        if (connection.position >= connection.end || cut) {
            connection.responding = false;
            // Closing after the pending bytes: a cut transfer ends early but cleanly.
            connection.socket->disconnectFromHost();
        }
    }

    QThread m_thread;
    Anchor m_anchor;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QHash<QByteArray, Resource> m_resources;
    QList<Request> m_requests;
};

} // namespace sayloom::testing

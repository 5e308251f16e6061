#include "blob/CompanionBlob.h"

#include "crypto/Crypto.h"
#include "records/JSONFields.h"
#include "session/CompanionSession.h"
#include "wire/CompanionError.h"
#include "wire/CompanionWire.h"
#include "wire/ConnectionWatchdog.h"
#include "wire/FrameConnection.h"

#include <QFile>
#include <QJsonObject>

#include <cmath>

namespace sayloom {

namespace {

class FileError : public Error {
public:
    explicit FileError(const QFile &file)
        : Error(QStringLiteral("Не удалось прочитать файл «%1»: %2.").arg(file.fileName(), file.errorString()))
    {
    }
};

// One reply object read under a limit; only reading and decoding count against it.
QCoro::Task<QJsonObject> receiveReply(std::shared_ptr<FrameConnection> connection, std::chrono::milliseconds limit)
{
    ConnectionWatchdog watchdog(connection, limit);
    std::exception_ptr failure;
    QJsonObject reply;
    try {
        reply = co_await connection->receiveJSON(CompanionWire::maxFrame);
    } catch (...) {
        failure = std::current_exception();
    }
    watchdog.stop();
    if (failure)
        watchdog.rethrow(failure);
    co_return reply;
}

} // namespace

CompanionBlob::CompanionBlob(std::shared_ptr<FrameConnection> connection, Limits limits)
    : m_connection(std::move(connection)), m_limits(limits)
{
}

void CompanionBlob::close()
{
    m_connection->cancel();
}

QCoro::Task<QByteArray> CompanionBlob::clip(QString meetingID, double start, double end)
{
    if (!std::isfinite(start) || !std::isfinite(end))
        throw SimpleError(QStringLiteral("Границы отрывка записи должны быть конечными числами."));
    const std::shared_ptr<FrameConnection> connection = m_connection;
    QJsonObject request;
    request.insert(QStringLiteral("op"), QStringLiteral("clip"));
    request.insert(QStringLiteral("meetingID"), meetingID);
    request.insert(QStringLiteral("start"), start);
    request.insert(QStringLiteral("end"), end);

    ConnectionWatchdog watchdog(connection, m_limits.clip);
    std::exception_ptr failure;
    QByteArray excerpt;
    try {
        co_await connection->sendJSON(request);
        const QJsonObject reply = co_await connection->receiveJSON(CompanionWire::maxFrame);
        CompanionSession::readReply(reply);
        excerpt = co_await connection->receive(CompanionWire::maxBlobFrame);
    } catch (...) {
        failure = std::current_exception();
    }
    watchdog.stop();
    if (failure)
        watchdog.rethrow(failure);
    co_return excerpt;
}

QCoro::Task<UploadState> CompanionBlob::upload(QString uploadID, QString filePath, Progress progress,
                                               CancellationToken token)
{
    const std::shared_ptr<FrameConnection> connection = m_connection;
    const Limits limits = m_limits;
    QJsonObject request;
    request.insert(QStringLiteral("op"), QStringLiteral("upload"));
    request.insert(QStringLiteral("uploadID"), uploadID);
    co_await connection->sendJSON(request);

    const QJsonObject first = co_await receiveReply(connection, limits.uploadStart);
    const QJsonObject accepted = CompanionSession::readReply(first);
    const qint64 offset = JSONFields::integer(accepted, QStringLiteral("offset")).value_or(0);
    // A resume point before the file's start names no byte of it: nothing is seeked or sent.
    if (offset < 0)
        throw CompanionError(CompanionError::Kind::malformed);
    if (progress)
        progress(offset);

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(file);
    if (!file.seek(offset))
        throw FileError(file);
    const auto stopIfCancelled = [&] {
        if (!token.isCancelled())
            return;
        file.close();
        connection->cancel();
        throw CancellationError();
    };
    stopIfCancelled();
    qint64 position = offset;
    while (true) {
        const QByteArray chunk = file.read(CompanionWire::chunkSize);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw FileError(file);
            break;
        }
        co_await connection->send(chunk);
        position += chunk.size();
        if (progress)
            progress(position);
        stopIfCancelled();
    }
    const QByteArray endMarker;
    co_await connection->send(endMarker);
    const QJsonObject last = co_await receiveReply(connection, limits.uploadFinish);
    file.close();
    co_return UploadState::fromJSON(CompanionSession::readReply(last));
}

QString CompanionBlob::sha256Hex(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(file);
    Crypto::Sha256Stream digest;
    while (true) {
        const QByteArray piece = file.read(CompanionWire::chunkSize);
        if (piece.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw FileError(file);
            break;
        }
        digest.add(piece);
    }
    return QString::fromLatin1(digest.finish().toHex());
}

} // namespace sayloom

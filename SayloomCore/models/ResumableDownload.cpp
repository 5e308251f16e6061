#include "ResumableDownload.h"

#include <QCoroNetworkReply>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

#include <stop_token>

namespace sayloom {
namespace {

// How much Qt may buffer ahead of the file writes: the body streams, memory stays flat.
constexpr qint64 readBufferBytes = 4 * 1024 * 1024;
constexpr qsizetype chunkBytes = 1024 * 1024;

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

class FileWriteError : public Error {
public:
    FileWriteError(const QString &path, const QString &reason)
        : Error(QStringLiteral("Не удалось записать файл «%1»: %2").arg(path, reason))
    {
    }
};

// "bytes 100-199/200" -> 100; none for anything else.
std::optional<qint64> contentRangeStart(const QByteArray &header)
{
    const QByteArray text = header.trimmed();
    if (!text.startsWith("bytes "))
        return std::nullopt;
    const qsizetype dash = text.indexOf('-', 6);
    if (dash < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 start = text.mid(6, dash - 6).trimmed().toLongLong(&ok);
    if (!ok || start < 0)
        return std::nullopt;
    return start;
}

} // namespace

HttpStatusError::HttpStatusError(int status)
    : Error(QStringLiteral("HTTP %1").arg(status)), m_status(status)
{
}

ResumableDownload::ResumeError::ResumeError(Case errorCase)
    : Error(errorCase == Case::rangeNotSatisfiable
                ? QStringLiteral("Сервер отказался продолжить загрузку с места обрыва")
                : QStringLiteral("Сервер прислал продолжение не с того места, где оборвалась загрузка")),
      m_case(errorCase)
{
}

ResumableDownload::ResumableDownload(QString target, qint64 alreadyHave, Progress onProgress)
    : m_target(std::move(target)), m_alreadyHave(alreadyHave), m_onProgress(std::move(onProgress))
{
}

ResumableDownload::~ResumableDownload() = default;

QString ResumableDownload::sideFilePath(const QString &target)
{
    return target + QStringLiteral(".etag");
}

bool ResumableDownload::isValidEntityTag(const QByteArray &tag)
{
    if (tag.isEmpty() || tag.size() > 1024)
        return false;
    for (const char c : tag) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E)
            return false;
    }
    return true;
}

QByteArray ResumableDownload::storedEntityTag(const QString &target)
{
    QFile side(sideFilePath(target));
    if (!side.open(QIODevice::ReadOnly))
        return {};
    const QByteArray tag = side.read(1025);
    return isValidEntityTag(tag) ? tag : QByteArray();
}

qint64 ResumableDownload::prepareResume(QNetworkRequest &request, const QString &target)
{
    const QFileInfo info(target);
    const qint64 have = info.isFile() ? info.size() : 0;
    if (have >= 1) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(have) + '-');
        const QByteArray tag = storedEntityTag(target);
        if (!tag.isEmpty())
            request.setRawHeader("If-Range", tag);
    }
    return have;
}

QCoro::Task<> ResumableDownload::run(QNetworkRequest request, QNetworkAccessManager &client, CancellationToken token)
{
    token.throwIfCancelled();
    if (request.transferTimeout() == 0)
        request.setTransferTimeout(timeoutMilliseconds);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Ranges count bytes of the resource as stored: no transparent decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    m_buffer.resize(chunkBytes);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(client.get(request));
    QNetworkReply *raw = reply.get();
    raw->setReadBufferSize(readBufferBytes);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [this, raw] { handleData(*raw); });
    {
        // Runs on the thread that cancels: the abort itself is carried to the reply's thread.
        auto abortOnCancel = [raw] {
            QMetaObject::invokeMethod(raw, [raw] { raw->abort(); }, Qt::QueuedConnection);
        };
        std::stop_callback stopper(token.stopToken(), abortOnCancel);
        if (!raw->isFinished())
            co_await raw;
    }

    if (!m_headersHandled && !m_failure && raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        handleHeaders(*raw);
    if (m_handle && !m_failure)
        handleData(*raw);
    if (m_handle) {
        if (!m_failure && !m_handle->flush())
            m_failure = std::make_exception_ptr(FileWriteError(m_target, m_handle->errorString()));
        m_handle->close();
        m_handle.reset();
    }
    if (m_failure)
        std::rethrow_exception(m_failure);
    if (raw->error() != QNetworkReply::NoError) {
        if (token.isCancelled())
            throw CancellationError();
        if (raw->error() == QNetworkReply::OperationCanceledError || raw->error() == QNetworkReply::TimeoutError)
            throw NetworkError(QStringLiteral("Сервер молчит больше 60 секунд — загрузка прервана."));
        throw NetworkError(QStringLiteral("Сбой сети при загрузке: %1").arg(raw->errorString()));
    }
    if (m_headersHandled && m_total >= 1 && m_written < m_total)
        throw NetworkError(QStringLiteral("Загрузка оборвалась: получено %1 байт из %2.").arg(m_written).arg(m_total));
    if (m_onProgress)
        m_onProgress(m_written, qMax(m_total, m_written), 1.0);
}

void ResumableDownload::handleHeaders(QNetworkReply &reply)
{
    m_headersHandled = true;
    const QVariant statusValue = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid())
        return;   // not an HTTP answer: nothing is written
    const int status = statusValue.toInt();
    if (status == 416) {
        fail(reply, std::make_exception_ptr(ResumeError(ResumeError::Case::rangeNotSatisfiable)));
        return;
    }
    if (status < 200 || status > 299) {
        fail(reply, std::make_exception_ptr(HttpStatusError(status)));
        return;
    }
    const bool continues = status == 206;
    if (continues) {
        const auto start = contentRangeStart(reply.rawHeader("Content-Range"));
        if (!start || *start != m_alreadyHave) {
            fail(reply, std::make_exception_ptr(ResumeError(ResumeError::Case::rangeMismatch)));
            return;
        }
    }
    m_written = continues ? m_alreadyHave : 0;
    m_lastReported = m_written;
    const QVariant lengthValue = reply.header(QNetworkRequest::ContentLengthHeader);
    const qint64 length = lengthValue.isValid() ? lengthValue.toLongLong() : -1;
    m_total = length >= 1 ? length + m_written : -1;

    const QByteArray tag = reply.rawHeader("ETag");
    if (isValidEntityTag(tag)) {
        QSaveFile side(sideFilePath(m_target));
        if (side.open(QIODevice::WriteOnly)) {
            side.write(tag);
            side.commit();
        }
    }

    auto file = std::make_unique<QFile>(m_target);
    const QIODevice::OpenMode mode = continues ? (QIODevice::WriteOnly | QIODevice::Append)
                                               : (QIODevice::WriteOnly | QIODevice::Truncate);
    if (!file->open(mode)) {
        fail(reply, std::make_exception_ptr(FileWriteError(m_target, file->errorString())));
        return;
    }
    if (continues && file->size() != m_alreadyHave) {
        // The partial file changed since the request was made: its end is not where the answer starts.
        fail(reply, std::make_exception_ptr(ResumeError(ResumeError::Case::rangeMismatch)));
        return;
    }
    m_handle = std::move(file);
}

void ResumableDownload::handleData(QNetworkReply &reply)
{
    if (!m_headersHandled)
        handleHeaders(reply);
    if (!m_handle) {
        reply.skip(reply.bytesAvailable());
        return;
    }
    while (reply.bytesAvailable() > 0) {
        const qint64 count = reply.read(m_buffer.data(), m_buffer.size());
        if (count <= 0)
            break;
        if (m_handle->write(m_buffer.constData(), count) != count) {
            fail(reply, std::make_exception_ptr(FileWriteError(m_target, m_handle->errorString())));
            return;
        }
        m_written += count;
        if (m_written - m_lastReported > reportStep) {
            m_lastReported = m_written;
            report();
        }
    }
}

void ResumableDownload::report()
{
    if (!m_onProgress)
        return;
    const qint64 total = m_total >= 1 ? m_total : 0;
    const double fraction = m_total >= 1 ? double(m_written) / double(m_total) : 0.0;
    m_onProgress(m_written, total, fraction);
}

void ResumableDownload::fail(QNetworkReply &reply, std::exception_ptr error)
{
    if (!m_failure)
        m_failure = std::move(error);
    if (m_handle) {
        m_handle->close();
        m_handle.reset();
    }
    // Aborting inside one of the reply's own signals would finish it under our feet: ask later.
    QNetworkReply *raw = &reply;
    QMetaObject::invokeMethod(raw, [raw] { raw->abort(); }, Qt::QueuedConnection);
}

} // namespace sayloom

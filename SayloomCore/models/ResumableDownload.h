#pragma once

#include "foundation/Cancellation.h"
#include "foundation/Error.h"

#include <QByteArray>
#include <QFile>
#include <QNetworkRequest>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace sayloom {

// A status outside 200 to 299 (other than 416): "HTTP 404".
class HttpStatusError : public Error {
public:
    explicit HttpStatusError(int status);
    int status() const { return m_status; }

private:
    int m_status;
};

// A transfer that failed in the network: refused, broken, timed out.
class NetworkError : public Error {
public:
    using Error::Error;
};

// Fetches one HTTP resource into a file and continues a partial file where it stopped.
//
// The caller asks for the missing tail ("Range: bytes=N-", with "If-Range" holding the stored
// entity tag) and passes N as `alreadyHave`. A 206 answer is appended only when its
// Content-Range starts exactly at N; any other 2xx answer rewrites the file from the start. The
// entity tag is kept in a side file ("<target>.etag") when the server sends a valid one. Progress
// is reported at most once per 4 MiB and once at the end; the body streams to the file and is
// never held whole. One object serves one request.
class ResumableDownload {
public:
    class ResumeError : public Error {
    public:
        enum class Case {
            rangeNotSatisfiable,   // 416: the server cannot serve the requested range
            rangeMismatch,         // a 206 answer that does not continue where the file ends
        };
        explicit ResumeError(Case errorCase);
        Case errorCase() const { return m_case; }

    private:
        Case m_case;
    };

    // (bytes written, total bytes or 0 when unknown, fraction or 0 when unknown)
    using Progress = std::function<void(qint64 written, qint64 total, double fraction)>;

    static constexpr qint64 reportStep = 4194304;
    static constexpr int timeoutMilliseconds = 60000;

    ResumableDownload(QString target, qint64 alreadyHave, Progress onProgress);
    ~ResumableDownload();

    ResumableDownload(const ResumableDownload &) = delete;
    ResumableDownload &operator=(const ResumableDownload &) = delete;

    // Runs the request through `client` (which lives on the calling thread) and returns once the
    // whole answer is in the target file. Cancelling `token` aborts the transfer with
    // `CancellationError`; the bytes written so far stay in the file.
    QCoro::Task<> run(QNetworkRequest request, QNetworkAccessManager &client, CancellationToken token = {});

    // The request a resuming caller sends for the partial file at `target`: the Range and If-Range
    // headers, set when the file holds bytes. Returns the number of bytes already held.
    static qint64 prepareResume(QNetworkRequest &request, const QString &target);

    static QString sideFilePath(const QString &target);
    // An entity tag that may travel in a header: 1 to 1024 visible ASCII characters or spaces.
    static bool isValidEntityTag(const QByteArray &tag);
    // The tag stored beside the target, when it is there and valid.
    static QByteArray storedEntityTag(const QString &target);

    qint64 written() const { return m_written; }
    qint64 total() const { return m_total; }

private:
    void handleHeaders(QNetworkReply &reply);
    void handleData(QNetworkReply &reply);
    void fail(QNetworkReply &reply, std::exception_ptr error);
    void report();

    QString m_target;
    qint64 m_alreadyHave;
    Progress m_onProgress;
    std::unique_ptr<QFile> m_handle;
    qint64 m_written = 0;
    qint64 m_lastReported = 0;
    qint64 m_total = -1;
    bool m_headersHandled = false;
    std::exception_ptr m_failure;
    QByteArray m_buffer;
};

} // namespace sayloom

#pragma once

#include "foundation/Cancellation.h"
#include "records/HandshakeRecords.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace sayloom {

class FrameConnection;

struct CompanionBlobLimits {
    std::chrono::milliseconds clip{30'000};            // the whole clip exchange
    std::chrono::milliseconds uploadStart{60'000};     // request written → first reply read
    std::chrono::milliseconds uploadFinish{300'000};   // end marker written → final reply read
};

// The phone's end of the blob channel: audio excerpts of a meeting, and recordings sent to the
// computer that resume where the computer's copy ends. Exchanges run one at a time; letting go of
// the object leaves the connection open.
class CompanionBlob {
public:
    using Limits = CompanionBlobLimits;
    // Told the byte position reached: the resume point first, then after every chunk.
    using Progress = std::function<void(qint64 position)>;

    explicit CompanionBlob(std::shared_ptr<FrameConnection> connection, Limits limits = {});

    const std::shared_ptr<FrameConnection> &connection() const { return m_connection; }

    // The excerpt from `start` to `end` seconds of the meeting's recording. Bounds that are not
    // finite are refused before anything is sent.
    QCoro::Task<QByteArray> clip(QString meetingID, double start, double end);
    // Sends the file from the computer's resume point on, in chunks, then the end marker, and gives
    // the computer's final account. Cancelling through the token stops between chunks and cancels
    // the connection: left open, the computer would take the next request's bytes for the file's.
    QCoro::Task<UploadState> upload(QString uploadID, QString filePath, Progress progress,
                                    CancellationToken token = {});

    // 64 lower-case hexadecimal digits of the file's SHA-256, read in pieces.
    static QString sha256Hex(const QString &filePath);

    void close();

private:
    const std::shared_ptr<FrameConnection> m_connection;
    const Limits m_limits;
};

} // namespace sayloom

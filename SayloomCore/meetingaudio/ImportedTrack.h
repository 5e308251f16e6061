#pragma once

#include "foundation/Cancellation.h"
#include "foundation/Date.h"
#include "foundation/Error.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace sayloom {

class ModelContext;
class Meeting;

// Why a file did not become a meeting.
class MeetingImportError : public Error {
public:
    enum class Kind { duplicate, failed, noAudioTrack, noSpeech };

    static MeetingImportError duplicate(const QString &title, const QUuid &id);
    static MeetingImportError failed(const QString &detail);
    static MeetingImportError noAudioTrack();
    static MeetingImportError noSpeech();

    Kind kind() const { return m_kind; }
    // For `duplicate`: the meeting made from the same file before.
    const QString &existingTitle() const { return m_title; }
    const QUuid &existingID() const { return m_id; }

private:
    MeetingImportError(Kind kind, QString message, QString title = {}, QUuid id = {});
    Kind m_kind;
    QString m_title;
    QUuid m_id;
};

// The file work of importing a recording: reading an outside audio or video file safely, its
// import key, and its first audio track written as "system.m4a" of a new recording folder.
// Everything here runs off the main thread except `existingMeeting`.
namespace ImportedTrack {

using Progress = std::function<void(double fraction)>;

struct Inspection {
    QString key;
    Date startedAt;
    double duration = 0;    // seconds of the first audio stream
};

struct Stored {
    QString path;           // recordingsRoot/<folder>/system.m4a
    double duration = 0;    // seconds, as the written track decodes
};

inline constexpr long long preparedBitRate = 64000;

// Opens the file (local files only; no format that refers to other files or addresses), reads its
// first audio stream's length, the import key and the start. Throws `noAudioTrack` for a file
// without a usable audio stream, `CancellationError` when cancelled.
Inspection inspect(const QString &source, const CancellationToken &token = {});

// "<bytes>-<rounded seconds>-<first 32 hex digits of SHA-256 of the whole file>"; size 0 when
// unreadable, the digest of what could be read.
QString importKey(const QString &source, double seconds, const CancellationToken &token = {});

// The meeting in the context carrying the key; none for an empty key or a failed fetch.
std::optional<Meeting> existingMeeting(const QString &key, ModelContext &context);

// Writes the first audio track into recordingsRoot/".import-<folder>"/system.m4a (an AAC-LC track
// is copied as it is, anything else encoded at 64 kbit/s), checks it, and renames the staging
// folder to recordingsRoot/<folder>. Any failure removes the staging folder.
Stored storeTrack(const QString &source, const QString &recordingsRoot, const QString &folderName, bool allowSilent,
                  const Progress &progress = {}, const CancellationToken &token = {});

} // namespace ImportedTrack

} // namespace sayloom

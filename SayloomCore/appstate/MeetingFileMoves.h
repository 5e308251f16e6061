#pragma once

#include "audio/MeetingAudioSplitter.h"
#include "foundation/Error.h"
#include "records/Screenshot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace sayloom {

class ModelContext;

// File moves of merging and splitting meetings, and the small file helpers of the meeting page
// and the audio export. All but `removeFileInBackground` work synchronously on the calling thread.
namespace MeetingFileMoves {

class MoveError : public Error {
public:
    using Error::Error;
};

// New track files taking the place of a meeting folder's tracks, all or nothing. Each replaced
// track is kept as "<name>.orig" until the caller knows the fate of its records: `commit` (the
// records were saved) removes the backups and the names to drop; `rollback` (they were not)
// removes the tracks that did not exist before and puts the backups back.
class TrackReplacement {
public:
    struct Track {
        std::optional<QString> newFile;   // absent: this track is kept as it is
        QString fileName;                 // "mic.m4a", "system.m4a"
    };

    // Moves the new files in. When a move fails, whatever was moved is taken back at once and
    // the move's `MoveError` is thrown.
    static TrackReplacement begin(const QList<Track> &tracks, const QString &meetingFolder,
                                  QStringList removeOnCommit = {});

    void commit();
    void rollback();

private:
    QString m_folder;
    QStringList m_created;                          // tracks that did not exist before
    QList<std::pair<QString, QString>> m_replaced;  // (track, backup)
    QStringList m_removeOnCommit;
};

// The head half of a split replaces both tracks of the kept meeting folder at once, or neither:
// on a failure the previous tracks stay and the lifecycle log gets one line. "mic.caf" is removed
// after a complete replacement. Never throws.
void replaceAudioWithHead(const MeetingAudioSplitter::Half &head, const QString &meetingFolder);

// Moves the screenshot's file into `targetFolder` from the first candidate folder that has it,
// unless the target has it already. Answers whether the file is in the target afterwards.
bool relocateScreenshotFile(const Screenshot &screenshot, const QString &targetFolder,
                            const QList<std::optional<QString>> &candidateFolders);

// Deletes the screenshot's record and saves; only after the save went through is its file
// removed. A failed save goes to the store-health alert and keeps the file.
void deleteScreenshot(const Screenshot &screenshot, ModelContext &context, const QString &recordingsRoot);

// Whether both paths lie on the same device; a second path that does not exist yet is judged by
// its folder. False when either cannot be read.
bool isSameVolume(const QString &first, const QString &second);

// Removes the file (or folder) on a worker thread and returns at once.
void removeFileInBackground(const QString &path);

} // namespace MeetingFileMoves

} // namespace sayloom

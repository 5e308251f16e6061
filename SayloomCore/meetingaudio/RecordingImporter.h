#pragma once

#include "foundation/Date.h"
#include "foundation/Error.h"
#include "records/Meeting.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom {

class ModelContext;

// Recording folders without a meeting brought back into the archive: listing the orphan folders
// of the recordings root, adopting one as a meeting that the launch recovery transcribes, and
// importing a folder of recording folders (linked, not copied) as recorded meetings. Stateless;
// everything runs on the thread of the context that the caller passes in (the main context).
namespace RecordingImporter {

// The track files of a recording folder, in the order they are considered.
const QStringList &trackNames();

// The size below which a folder without a decodable track holds nothing worth keeping.
inline constexpr qint64 smallestUndecodableBytes = 262144;
// A folder written less than this many seconds ago may still be recording.
inline constexpr double stillWritingSeconds = 60;

// One recording folder's audio.
struct FolderAudio {
    std::optional<QString> longest; // the track with the greatest positive duration
    double duration = 0;            // its duration; 0 when no track reads
    qint64 bytes = 0;               // all track files together
    Date finishedAt;                // the newest modification of a track file (`now` when none reads)
};

struct Orphan {
    QString folder;
    qint64 bytes = 0;
    double duration = 0;
    Date finishedAt;
    bool operator==(const Orphan &) const = default;
};

// What the batch import did with one folder.
struct Outcome {
    QString folder;
    QString title;  // "—" when no meeting was made
    QString status; // "импортирована", "пропущена (…)" or "не импортирована: <причина>"
    bool operator==(const Outcome &) const = default;
    bool imported() const { return status.startsWith(importedStatus()); }
    // Neither imported nor skipped: the folder was meant to become a meeting and could not.
    bool failed() const;
    static QString importedStatus();
};

class AdoptError : public Error {
public:
    enum class Kind { unknownFolder, alreadyAdopted, noAudio, stillWriting, noSpeech };

    static AdoptError unknownFolder(const QString &name);
    static AdoptError alreadyAdopted(const QString &title);
    static AdoptError noAudio();
    static AdoptError stillWriting();
    static AdoptError noSpeech();

    Kind kind() const { return m_kind; }
    const QString &payload() const { return m_payload; }
    bool operator==(const AdoptError &other) const { return m_kind == other.m_kind && m_payload == other.m_payload; }

private:
    AdoptError(Kind kind, QString payload, QString message);
    Kind m_kind;
    QString m_payload;
};

// The length of one audio file in seconds; 0 when it does not read.
double audioDuration(const QString &file);

// True when the file holds no sample of magnitude 0.001 or more, is empty or does not read.
bool audioFileIsSilent(const QString &file);

// The folder's tracks summed up; none when it holds no track file.
std::optional<FolderAudio> inspectFolder(const QString &folder, Date now);

// The folders of the recordings root that no meeting names, that hold a track file and were not
// written in the last minute, newest first. Never fails.
QList<Orphan> orphans(const QString &recordingsRoot, ModelContext &context, Date now);

// Makes a meeting of the orphan folder `name` and saves it: "processing" when a track decodes
// (after a speech check unless `force`), else "recorded" and marked interrupted but recoverable
// when the folder holds enough bytes. Throws `AdoptError`, or the store's error when the save
// fails (the meeting then leaves the context and the failure is reported to the store health).
QCoro::Task<Meeting> adopt(QString name, QString recordingsRoot, ModelContext &context, bool force, Date now);

// "Импорт · " and the start as "d MMMM yyyy 'г.', HH:mm" in Russian, in the current time zone.
QString importTitle(Date start);

// Imports every subfolder of `source` that holds a "system.m4a" and whose name no meeting uses:
// its tracks are linked into a folder of the same name under the recordings root (an existing
// file there stays) and a "recorded" meeting is made, all saved once at the end. A folder whose
// folder or links cannot be made gets no meeting and a "не импортирована" outcome. When the final
// save fails, the meetings leave the context, the folders and links this call made are removed,
// the failure is reported to the store health and the store's error is thrown.
QList<Outcome> importFolders(const QString &source, const QString &recordingsRoot, ModelContext &context, Date now);

} // namespace RecordingImporter

} // namespace sayloom

#pragma once

#include "foundation/Date.h"
#include "foundation/Error.h"
#include "settings/AppSettings.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sayloom {

class ModelContext;

// Stateless operations on the data folder: the store's files seen from outside the object store
// (probes), how much room the archive takes and the clean-up of recordings, and moving the whole
// data folder. Locations come from `AppSettings::StorageLocation::current()` at each call.
namespace StorageManager {

// ---- Store file probes (SQLite only, never through the object store; they never fail) -------

// The store file, then the same name plus "-wal", then plus "-shm"; touches no file.
QStringList storeFiles(const QString &storeURL);
// Folds the write-ahead log into the store file as far as open connections allow.
void checkpointWAL(const QString &storeURL);
// True only when "PRAGMA integrity_check" answers "ok"; false for a missing file.
bool integrityCheckPasses(const QString &storeURL);
// Whether a file is this application's store: an SQLite database with the table ZMEETING.
bool hasMeetingTable(const QString &path);
// Whether another connection (of this or another process) has the store open now.
bool isStoreInUse(const QString &storeURL);

// ---- Usage and clean-up (never fail: unreadable sizes count 0, unreadable folders as empty) --

struct Usage {
    qint64 databaseBytes = 0;        // the store file and its "-wal" and "-shm" companions
    qint64 recordingsBytes = 0;      // all regular files below the recordings root
    qint64 recordingFolderCount = 0; // non-hidden folders directly in the recordings root
    qint64 meetingCount = 0;
    qint64 attachmentsBytes = 0;     // all regular files below "Attachments"

    qint64 totalBytes() const { return databaseBytes + recordingsBytes + attachmentsBytes; }
    bool operator==(const Usage &) const = default;
};

Usage usage(ModelContext &context);
// The logical size of a file; 0 when missing or unreadable.
qint64 fileSize(const QString &path);
// The sum of the sizes of the regular files below a folder (hidden ones included).
qint64 folderSize(const QString &path);
// The non-hidden folders directly inside a folder, as paths.
QStringList recordingFolders(const QString &folder);
// The names not in `known`; nothing at all when `known` is empty (a store without any audio
// folder, or a failed fetch, never makes every folder an orphan).
QStringList orphanNames(const QStringList &names, const QSet<QString> &known);
QSet<QString> referencedAudioFolders(ModelContext &context);
QStringList orphanRecordingFolders(ModelContext &context);
struct Removal {
    qint64 count = 0;
    qint64 bytes = 0;
};
Removal deleteOrphanRecordingFolders(ModelContext &context);
// Removes the recording folders of finished meetings (phase "done") that started before the
// cutoff of "sayloom.storage.autoDeleteAudioDays" (30 when below 1), when
// "sayloom.storage.autoDeleteAudio" is on. A meeting keeps its `audioFolder` when its folder could
// not be removed. Answers the bytes actually freed.
qint64 autoDeleteOldAudio(ModelContext &context, Date now);

// ---- Moving the data folder -----------------------------------------------------------------

class MigrationError : public Error {
public:
    enum class Case { Underlying, SameLocation, IntegrityCheckFailed, Busy, TargetOccupied, StoreInUse };
    MigrationError(Case kind, QString message) : Error(std::move(message)), m_case(kind) {}
    Case kind() const { return m_case; }

    static MigrationError underlying(const QString &text);
    static MigrationError sameLocation();
    static MigrationError integrityCheckFailed();
    static MigrationError busy();
    static MigrationError targetOccupied(const QString &what);
    static MigrationError storeInUse();

private:
    Case m_case;
};

// What a running application answers when asked whether a move may start: a reason not to
// (a recording or a meeting being processed), or none. The application state installs it.
using ActivityCheck = std::function<std::optional<QString>()>;
void setActivityCheck(ActivityCheck check);

// Asks for the data folder to move to `target`. The open store is never copied under a running
// application: the move is checked and recorded here, and carried out at the next start before
// the store opens (`performPendingMove`), after which the new location is in force. The caller
// restarts the application when this returns. Throws `MigrationError`: the same folder, a
// recording or processing in progress, a target that already holds a store, "Recordings" or
// "Attachments".
void migrate(const AppSettings::StorageLocation &target);
// The move asked for and not carried out yet, if any.
struct PendingMove {
    QString sourceDataDir;
    QString targetDataDir;
    bool targetIsCustom = false;
};
std::optional<PendingMove> pendingMove();
// Forgets a move that was asked for.
void cancelPendingMove();

// The outcome of a move carried out at start: none when no move was pending; otherwise the
// error's message, or an empty text for success.
struct MoveOutcome {
    PendingMove move;
    std::optional<QString> failure;
};
// Carries out a pending move: copies the store files, the schema stamp, "Recordings",
// "Attachments" and the journals, verifies them, removes them from the old folder and records
// the new location. A failed move keeps the old location complete and in force. A store still
// open in another process postpones the move to a later start. Run before the store opens.
std::optional<MoveOutcome> performPendingMove();
// The outcome of the move carried out by this process, if any (for the interface to report).
std::optional<MoveOutcome> lastMoveOutcome();

// The copy, verification and removal of a move (run with the store closed). Throws
// `MigrationError` or the file error it meets; the source stays complete on failure.
void copyData(const AppSettings::StorageLocation &source, const AppSettings::StorageLocation &target);

inline const QString pendingMoveKey = QStringLiteral("sayloom.storage.pendingMove");

} // namespace StorageManager

} // namespace sayloom

#pragma once

#include "foundation/Date.h"
#include "foundation/Error.h"
#include "recognition/SpeakerStoreRestore.h"
#include "storage/BackupFolderLock.h"
#include "storage/BackupPolicy.h"
#include "store/ModelContainer.h"
#include "store/Schema.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace sayloom {

class ModelContext;

// Why the store could not be opened.
class PersistenceError : public Error {
public:
    enum class Case { Forbidden, OutsideTemporaryFolder, CannotOpen };
    PersistenceError(Case kind, QString message) : Error(std::move(message)), m_case(kind) {}
    Case kind() const { return m_case; }

private:
    Case m_case;
};

// A repair that could not save its changes; they were rolled back.
class StoreRepairError : public Error {
public:
    using Error::Error;
};

// The owner of the application's one object store: "default.store" in the data folder in force,
// with its schema stamp, its snapshots in "Backups" and its repairs. One controller per process
// (`shared()`), opened on first use on the main thread and kept open until the process ends.
//
// Opening, in this order: a data-folder move asked for in the previous run is carried out; the
// store path comes from the storage location; a test run is refused a store outside the temporary
// folder; the data folder is made (owner-only); a store left in the old shared place moves in;
// the container opens (interval "launch.modelContainer"); the schema stamp is checked and
// rewritten; a first probe logs which records exist (interval "launch.storeProbe"); saves are
// watched for the snapshot probe.
class PersistenceController : public QObject {
    Q_OBJECT
public:
    using BackupPolicy = sayloom::BackupPolicy;
    using AutomaticSnapshotDecision = sayloom::AutomaticSnapshotDecision;
    using RetentionPlan = sayloom::RetentionPlan;
    using BackupFolderLock = sayloom::BackupFolderLock;
    using SnapshotSignature = std::pair<qint64, qint64>;   // meeting count, utterance count

    // ---- The one controller -----------------------------------------------------------------

    // The controller of this process; the first call opens the store with `schema()`. When the
    // store cannot be opened the process ends with the reason on standard error and a non-zero
    // status: no caller ever sees a half-open controller.
    static PersistenceController &shared();
    // The same, but a failed opening throws `PersistenceError` (the opening is tried again at
    // the next call).
    static PersistenceController &openShared();
    // The graphical launch: opens the shared controller inside the interval
    // "launch.storeOpenAndSnapshot", takes the launch snapshot and then removes old recordings
    // when the settings ask for it. Throws `PersistenceError`.
    static PersistenceController &openForGraphicalLaunch();

    // A process that must never open the store (the companion's demo host) sets this first.
    static void setStoreForbidden(bool forbidden);
    static bool storeForbidden();

    // The archive's schema: its record types, in order.
    static Schema schema();

    // Opens a controller on the store of the storage location in force with the given schema
    // (the shared one uses `schema()`). Throws `PersistenceError`. Call on the thread that will
    // own the main context.
    explicit PersistenceController(Schema schema);
    ~PersistenceController() override;

    ModelContainer &container() const { return *m_container; }
    const std::shared_ptr<ModelContainer> &sharedContainer() const { return m_container; }
    const QString &storeURL() const { return m_storeURL; }

    // ---- Launch probes ------------------------------------------------------------------------

    // Logs "[Sayloom][launch] <label>: встречи есть=да|нет|?, спикеры есть=…, реплики есть=…".
    static void probe(ModelContext &context, const QString &label);
    // After `delay`, on a thread of its own, counts meetings, speakers and utterances in a new
    // context and logs "[Sayloom][launch] после запуска: встреч=…, спикеров=…, реплик=…".
    void probeAfterLaunch(std::chrono::milliseconds delay);

    // ---- Schema stamp -------------------------------------------------------------------------

    const QString &schemaFingerprint() const { return m_schemaFingerprint; }
    const QString &schemaStampURL() const { return m_schemaStampURL; }
    // Whether the stamp on disk now names another schema (written by another build).
    bool schemaStampDiffers() const;

    // ---- Test-run guard and the legacy store --------------------------------------------------

    // Throws `PersistenceError` when a test run aims at a store outside the temporary folder.
    static void guardTestStore(const QString &storeURL);
    // Whether `path` lies strictly inside `folder`, both with symbolic links resolved.
    static bool isInside(const QString &path, const QString &folder);
    // Moves a store of ours from the oldest layout ("default.store" directly in the
    // application-support folder) to `storeURL`, once, when no store is there yet.
    static void migrateLegacyStore(const QString &storeURL);

    // ---- Repairs (main context; a forced snapshot before the first change; one save) --------

    struct NamedFlagRepairReport {
        qint64 speakersScanned = 0;
        QStringList namesRestored;   // stored names, sorted
        bool operator==(const NamedFlagRepairReport &) const = default;
    };
    struct ParticipantRepairReport {
        qint64 meetingsScanned = 0;
        qint64 meetingsChanged = 0;
        qint64 ghostsRemoved = 0;
        QList<std::pair<QString, QStringList>> details;   // meeting title, removed participants' names
        bool operator==(const ParticipantRepairReport &) const = default;
    };
    using PersonRestore = std::pair<QString, SpeakerStore::RestorePlan>;   // requested name, plan

    // Marks as named the speakers that carry a person's name without the mark (the owner aside).
    NamedFlagRepairReport repairNamedFlags(bool dryRun);
    // Folds each requested person's duplicate records into one named record.
    QList<PersonRestore> restorePeople(const QStringList &names, bool dryRun);
    // Removes from each meeting's participants the people who no longer own any of its lines.
    ParticipantRepairReport repairParticipants();
    // A repair whose save fails rolls the main context back and throws `StoreRepairError`.

    // ---- Snapshots ----------------------------------------------------------------------------

    // The fixed policy: 21600 s, 3 latest, 7 days, 3 GiB.
    const BackupPolicy &backupPolicy() const { return m_backupPolicy; }
    QString backupsFolder() const;

    // A snapshot of the store into "Backups": automatic with a reason (at most every 6 h, given
    // way to another process holding the folder), forced without one. Never for a store without
    // meetings. The copy is made with SQLite's online backup from a read connection and checked
    // with "PRAGMA integrity_check". True when a snapshot was saved.
    bool takeSnapshot(const std::optional<QString> &reason, const std::optional<SnapshotSignature> &counts = {});
    bool takeSnapshot(const QString &reason) { return takeSnapshot(std::optional<QString>(reason)); }
    bool takeLaunchSnapshot() { return takeSnapshot(QStringLiteral("запуск")); }
    bool snapshotNow() { return takeSnapshot(std::nullopt); }
    // A forced snapshot (never throttled) whose log lines carry the note.
    bool takeForcedSnapshot(const QString &note) { return snapshot(note, false, std::nullopt); }
    // The 30-second timer's probe: a snapshot "таймер" when the counts changed since the last one.
    void probeSnapshot();

    void rotateSnapshots(const QString &folder, const QString &storeName, Date now, const QSet<QString> &protecting);
    void copyNotes(const QString &folder, const QString &storeName, const QString &stamp);

    static QStringList snapshotStamps(const QStringList &fileNames, const QString &base);
    static QStringList snapshotFileNames(const QStringList &stamps, const QStringList &entries, const QString &storeName);
    // Bytes a file or folder takes on disk (allocated blocks; the logical size when unknown).
    static qint64 allocatedSize(const QString &path);

    // Snapshot state (for the timer and tests).
    std::optional<SnapshotSignature> lastSnapshotSignature() const { return m_lastSnapshotSignature; }
    std::optional<Date> automaticNotBefore() const { return m_automaticNotBefore; }
    bool savedSinceProbe() const { return m_savedSinceProbe; }
    std::optional<Date> lastProbeAt() const { return m_lastProbeAt; }
    // The clock of the snapshot logic (tests put their own).
    void setClock(std::function<Date()> clock) { m_clock = std::move(clock); }

private:
    Date now() const { return m_clock ? m_clock() : Date::now(); }
    void checkSchemaStamp(bool existedBefore);
    bool notBeforeGateStops(Date now) const;
    std::optional<qint64> count(const QString &entityName, ModelContext &context) const;
    bool hasMeeting();
    bool snapshot(const std::optional<QString> &note, bool automatic, const std::optional<SnapshotSignature> &counts);
    bool copyStore(const QString &target, QString &error);
    void saveRepair(const QString &failureLogPrefix);

    std::shared_ptr<ModelContainer> m_container;
    QString m_storeURL;
    std::optional<SnapshotSignature> m_lastSnapshotSignature;
    std::optional<Date> m_automaticNotBefore;
    bool m_savedSinceProbe = true;
    std::optional<Date> m_lastProbeAt;
    QMetaObject::Connection m_saveObserver;
    BackupPolicy m_backupPolicy;
    QString m_schemaFingerprint;
    QString m_schemaStampURL;
    std::function<Date()> m_clock;
};

} // namespace sayloom

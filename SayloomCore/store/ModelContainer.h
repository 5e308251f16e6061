#pragma once

#include "SaveNotice.h"
#include "Schema.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sayloom {

class ModelContext;
class SqliteConnection;

// How a container opens its store.
struct StoreOptions {
    // How long a connection waits for another one that holds the file before it gives up.
    std::chrono::milliseconds busyTimeout{5000};
    // Caps the file at this many pages (the disk is "full" beyond it); none: no cap.
    std::optional<qint64> maxPageCount;
    // Opens an existing store for reading only (SQLITE_OPEN_READONLY): nothing is created,
    // migrated or configured, and a store of another schema version is refused. Saving fails.
    bool readOnly = false;
};

// The open store: one SQLite file in WAL mode (or a private in-memory database) with the
// tables of a `Schema`, and the main context on the thread that opened it. Other contexts, each
// with its own connection, are made on the thread that will use them (`makeContext`, or a
// `ModelActor` for background work); what any of them saves reaches all the others.
//
// Opening refuses, with a `StoreError` and without writing to the file: a file that is not an
// SQLite database, an SQLite database of another program, a store written by a newer schema
// version, and a file that is locked or cannot be written. An older store is migrated forward
// in one transaction (missing tables and columns are added with their defaults, then the
// schema's migration steps run); a failed migration leaves the file as it was.
class ModelContainer : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<ModelContainer> open(Schema schema, const QString &path, StoreOptions options = {});
    static std::shared_ptr<ModelContainer> inMemory(Schema schema, StoreOptions options = {});
    ~ModelContainer() override;

    const Schema &schema() const { return m_schema; }
    const QString &path() const { return m_path; }   // empty for an in-memory store
    bool isInMemory() const { return m_inMemory; }
    // Distinguishes the identifiers of this store from those of any other.
    const QString &storeIdentifier() const { return m_storeIdentifier; }

    // The context of the thread that opened the container.
    ModelContext &mainContext() { return *m_mainContext; }
    // A new context with its own connection, to be used on the calling thread only.
    std::unique_ptr<ModelContext> makeContext();

    // The version number a store file carries (none for a file that is not a store of ours).
    static std::optional<int> storedVersion(const QString &path);
    static constexpr qint32 applicationId = 0x53594C4D;

Q_SIGNALS:
    // Every context's successful save, delivered on the container's thread after the main
    // context has taken the saved changes in.
    void didSave(const sayloom::SaveNotice &notice);

private:
    friend class ModelContext;
    ModelContainer(Schema schema, QString path, bool inMemory, StoreOptions options);
    void prepareStore(SqliteConnection &connection, bool existedBefore);
    // The checks of a read-only open: a store of ours with exactly this schema version.
    void checkReadOnlyStore(SqliteConnection &connection) const;
    std::unique_ptr<SqliteConnection> connect(bool create) const;
    void configure(SqliteConnection &connection) const;
    void registerContext(ModelContext *context);
    void unregisterContext(ModelContext *context);
    void broadcast(const SaveNotice &notice, ModelContext *source);

    Schema m_schema;
    QString m_path;
    QString m_uri;
    bool m_inMemory;
    StoreOptions m_options;
    QString m_storeIdentifier;
    std::unique_ptr<ModelContext> m_mainContext;
    std::mutex m_contextsMutex;
    std::vector<ModelContext *> m_contexts;
};

} // namespace sayloom

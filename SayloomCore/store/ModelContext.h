#pragma once

#include "FetchDescriptor.h"
#include "Record.h"
#include "SaveNotice.h"
#include "StoreError.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace sayloom {

class ModelContainer;
class SqliteConnection;
class SqliteStatement;

// A working set of records over one connection, used on one thread. It has an identity map
// (one object per stored row), tracks inserts, changes and deletions, applies delete rules and
// inverse relationships in memory at once, and writes everything in one transaction on `save`.
// A save that fails rolls the transaction back and leaves the context with the very changes it
// had, so that it can be saved again; nothing is half-written.
class ModelContext : public QObject {
    Q_OBJECT
public:
    ~ModelContext() override;

    ModelContainer &container() const { return *m_container; }

    // Adopts a new record (and the new records it refers to). A record of another context is a
    // programming error (`StoreError::Misuse`).
    void insert(const Record &record);
    // Deletes a record, applying delete rules (cascade, nullify) at once; durable at `save`.
    void remove(const Record &record);
    // Writes the pending changes in one transaction and raises the did-save notice.
    // Throws `StoreError`; then nothing was written and the pending changes are kept.
    void save();
    // Drops the pending changes: inserted records leave the context, changed and deleted ones
    // read their stored values again.
    void rollback();
    bool hasChanges() const { return !m_pending.empty(); }

    template <RecordType T>
    QList<T> fetch(const FetchDescriptor<T> &descriptor = {});
    template <RecordType T>
    qint64 fetchCount(const FetchDescriptor<T> &descriptor = {});
    // Identifiers of the matching saved records (records inserted and not yet saved have none).
    template <RecordType T>
    QList<PersistentIdentifier> fetchIdentifiers(const FetchDescriptor<T> &descriptor = {});
    // The record with this identifier: the registered one, else the stored row; none when the
    // row does not exist (any more).
    template <RecordType T>
    std::optional<T> model(const PersistentIdentifier &identifier);

    // Untyped forms of the above.
    struct Request {
        Predicate predicate;
        QList<SortDescriptor> sortBy;
        std::optional<qint64> fetchLimit;
        qint64 fetchOffset = 0;
        QStringList propertiesToFetch;
        bool includePendingChanges = true;
    };
    QList<Record> fetch(const EntitySchema &entity, const Request &request);
    qint64 fetchCount(const EntitySchema &entity, const Request &request);
    QList<PersistentIdentifier> fetchIdentifiers(const EntitySchema &entity, const Request &request);
    Record model(const EntitySchema &entity, const PersistentIdentifier &identifier);

Q_SIGNALS:
    // Raised on this context's thread right after its own save committed.
    void didSave(const sayloom::SaveNotice &notice);

private:
    friend class ModelContainer;
    friend class Record;
    using Data = std::shared_ptr<BackingData>;

    ModelContext(ModelContainer *container, std::unique_ptr<SqliteConnection> connection);

    template <class T>
    static Request requestOf(const FetchDescriptor<T> &descriptor);

    // --- record mechanics (also for detached records, whose context is null) ---
    static const Value &readValue(const Data &data, int property);
    static void writeValue(const Data &data, int property, Value value, bool announce);
    static Data readToOne(const Data &data, int property);
    static void writeToOne(const Data &data, int property, const Data &target);
    static std::vector<Data> readToMany(const Data &data, int property);
    static void writeToMany(const Data &data, int property, std::vector<Data> members);

    static void ensureLoaded(const Data &data, int property);
    static void setToOneSlot(const Data &data, int property, const Data &target);
    static void addMember(const Data &data, int property, const Data &member);
    static void removeMember(const Data &data, int property, const Data &member);
    static void unlinkInverse(const Data &target, int inverse, const Data &record);
    static void linkInverse(const Data &target, int inverse, const Data &record);
    static void adopt(const Data &owner, const Data &member);
    static void markChanged(const Data &data, int property);

    void insertGraph(const Data &data);
    void deleteRecord(const Data &data);
    void loadColumns(const Data &data);
    void loadMembers(const Data &data, int property);
    Data resolveKey(const EntitySchema &entity, qint64 key);
    Data registered(const EntitySchema &entity, qint64 key) const;
    Data materialise(const EntitySchema &entity, SqliteStatement &statement, const std::vector<int> &properties);
    int entityIndex(const EntitySchema &entity) const;

    QList<Record> fetchRecords(const EntitySchema &entity, const Request &request, bool forCount);
    QString whereClause(const EntitySchema &entity, const Predicate &predicate, QList<std::pair<Value, PropertyType>> &parameters) const;
    bool matches(const Data &data, const Predicate &predicate);
    bool hasPendingChanges(const EntitySchema &entity) const;
    void sortInMemory(QList<Record> &records, const EntitySchema &entity, const QList<SortDescriptor> &sortBy);

    void writePending(QList<Data> &assignedKeys);
    void merge(const SaveNotice &notice);
    void refault(const Data &data, quint64 properties);
    static void settle(const Data &data);
    void registerRecord(const Data &data);
    [[noreturn]] void fail(int code, const QString &detail, StoreError::Operation operation) const;

    ModelContainer *m_container;
    std::unique_ptr<SqliteConnection> m_connection;
    std::unique_ptr<QObject> m_inbox;
    // Registered records by entity index. Weak: a clean record lives as long as the program (or
    // a record that owns it) holds it; changed records are held by `m_pending` until saved.
    std::vector<QHash<qint64, std::weak_ptr<BackingData>>> m_registered;
    QHash<const EntitySchema *, int> m_entityIndex;
    std::vector<Data> m_pending;
};

template <class T>
ModelContext::Request ModelContext::requestOf(const FetchDescriptor<T> &descriptor)
{
    return Request{descriptor.predicate,  descriptor.sortBy,           descriptor.fetchLimit,
                   descriptor.fetchOffset, descriptor.propertiesToFetch, descriptor.includePendingChanges};
}

template <RecordType T>
QList<T> ModelContext::fetch(const FetchDescriptor<T> &descriptor)
{
    QList<Record> records = fetch(T::schemaMetadata(), requestOf(descriptor));
    QList<T> typed;
    typed.reserve(records.size());
    for (Record &record : records)
        typed.append(T(std::move(record.m_data)));
    return typed;
}

template <RecordType T>
qint64 ModelContext::fetchCount(const FetchDescriptor<T> &descriptor)
{
    return fetchCount(T::schemaMetadata(), requestOf(descriptor));
}

template <RecordType T>
QList<PersistentIdentifier> ModelContext::fetchIdentifiers(const FetchDescriptor<T> &descriptor)
{
    return fetchIdentifiers(T::schemaMetadata(), requestOf(descriptor));
}

template <RecordType T>
std::optional<T> ModelContext::model(const PersistentIdentifier &identifier)
{
    Record record = model(T::schemaMetadata(), identifier);
    if (!record)
        return std::nullopt;
    return T(record.persistentBackingData());
}

} // namespace sayloom

#pragma once

#include "BackingData.h"
#include "Observation.h"
#include "PersistentIdentifier.h"
#include "Schema.h"
#include "Value.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>

namespace sayloom {

class ModelContext;

// A handle to one record. Record types derive from it, declare `static const EntitySchema
// &schemaMetadata()`, an enumeration of their property indices in declaration order, and
// typed getters and setters that call the protected helpers below; they also offer a
// constructor from backing data (`explicit T(std::shared_ptr<BackingData>)`) through which the
// store materialises stored records.
//
// Copies of a handle denote the same record. Equality and hashing are the store's identity:
// two handles are equal exactly when they denote the same stored object (fetching a row twice
// in one context gives equal handles), whatever the fields hold.
class Record {
public:
    Record() = default;
    explicit Record(std::shared_ptr<BackingData> data) : m_data(std::move(data)) {}

    bool isNull() const { return !m_data; }
    explicit operator bool() const { return bool(m_data); }

    const EntitySchema &entity() const { return m_data->entity(); }

    // The context the record belongs to: none before insertion and once its deletion is saved.
    ModelContext *modelContext() const;
    bool isLive() const { return modelContext() != nullptr; }
    // Deleted in its context, the deletion not saved yet (the record still counts as live).
    bool isDeleted() const;
    // The stored identity, once the record has been saved.
    std::optional<PersistentIdentifier> persistentModelID() const;

    const std::shared_ptr<BackingData> &persistentBackingData() const { return m_data; }

    // Generic observed access by property index (the typed accessors use these).
    Value value(int property) const;
    void setValue(int property, Value value);
    Record toOne(int property) const;                  // a null handle for no record
    void setToOne(int property, const Record &target);
    QList<Record> toMany(int property) const;
    void setToMany(int property, const QList<Record> &members);

    // Reads the property, lets `change` modify the copy, and writes the whole value back in one
    // announced write, also when `change` throws.
    template <class T, class F>
    void changeInPlace(int property, F &&change);

    bool operator==(const Record &other) const { return m_data == other.m_data; }

protected:
    // A new detached record with the declared defaults of `entity`.
    explicit Record(const EntitySchema &entity);

    template <class T>
    T get(int property) const
    {
        return ValueTraits<T>::from(value(property));
    }
    template <class T>
    void set(int property, const T &newValue)
    {
        setValue(property, ValueTraits<T>::to(newValue));
    }
    template <class T>
    std::optional<T> getToOne(int property) const
    {
        Record target = toOne(property);
        if (!target)
            return std::nullopt;
        return T(target.m_data);
    }
    template <class T>
    void setToOne(int property, const std::optional<T> &target)
    {
        setToOne(property, target ? static_cast<const Record &>(*target) : Record());
    }
    template <class T>
    QList<T> getToMany(int property) const;
    template <class T>
    void setToMany(int property, const QList<T> &members);

    // Writes without announcing: only for initializers, before anything can observe the record.
    void initialize(int property, Value value);

private:
    friend class ModelContext;
    friend class Observer;
    std::shared_ptr<BackingData> m_data;
};

inline size_t qHash(const Record &record, size_t seed = 0)
{
    return ::qHash(record.persistentBackingData().get(), seed);
}

struct RecordHash {
    size_t operator()(const Record &record) const { return std::hash<const void *>()(record.persistentBackingData().get()); }
};

template <class T>
concept RecordType = std::derived_from<T, Record> && requires { { T::schemaMetadata() } -> std::same_as<const EntitySchema &>; };

// The records of a list that still belong to a store context, in list order. A list whose
// records are all live comes back as it is, without a copy.
template <class T>
QList<T> liveModels(const QList<T> &records)
{
    qsizetype firstGone = -1;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!records[i].isLive()) {
            firstGone = i;
            break;
        }
    }
    if (firstGone < 0)
        return records;
    QList<T> live;
    live.reserve(records.size() - 1);
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i != firstGone && (i < firstGone || records[i].isLive()))
            live.append(records[i]);
    }
    return live;
}

// The elements whose key is present and was not produced by an earlier element, in list order;
// `key` runs once per element.
template <class T, class F>
QList<T> uniqued(const QList<T> &elements, F &&key)
{
    using Key = typename std::invoke_result_t<F &, const T &>::value_type;
    QList<T> result;
    QSet<Key> seen;
    for (const T &element : elements) {
        std::optional<Key> k = key(element);
        if (!k)
            continue;
        if (seen.contains(*k))
            continue;
        seen.insert(*k);
        result.append(element);
    }
    return result;
}

// ---- implementation of the templates ----

template <class T>
QList<T> Record::getToMany(int property) const
{
    QList<Record> members = toMany(property);
    QList<T> typed;
    typed.reserve(members.size());
    for (const Record &member : members)
        typed.append(T(member.m_data));
    return typed;
}

template <class T>
void Record::setToMany(int property, const QList<T> &members)
{
    QList<Record> plain;
    plain.reserve(members.size());
    for (const T &member : members)
        plain.append(static_cast<const Record &>(member));
    setToMany(property, plain);
}

namespace recordDetail {
template <class T>
struct RecordListElement {
    using type = void;
};
template <class R>
    requires std::derived_from<R, Record>
struct RecordListElement<QList<R>> {
    using type = R;
};
} // namespace recordDetail

template <class T, class F>
void Record::changeInPlace(int property, F &&change)
{
    using Member = typename recordDetail::RecordListElement<T>::type;
    T copy;
    if constexpr (std::is_void_v<Member>)
        copy = get<T>(property);
    else
        copy = getToMany<Member>(property);
    struct WriteBack {
        Record *record;
        int property;
        T *copy;
        ~WriteBack()
        {
            if constexpr (std::is_void_v<Member>)
                record->set<T>(property, *copy);
            else
                record->setToMany<Member>(property, *copy);
        }
    } writeBack{this, property, &copy};
    change(copy);
}

} // namespace sayloom

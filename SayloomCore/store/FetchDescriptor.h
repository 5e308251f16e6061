#pragma once

#include "Value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom {

// A condition of a fetch: a property (or `relationship.property` through an optional to-one
// relationship, such as "meeting.id") compared with a value. No value (`Value()`) compares as
// absent: `equal` matches records without a value, `notEqual` those with one. A record whose
// to-one relationship is empty does not match `equal` on a property of its target and does
// match `notEqual`.
struct Condition {
    enum class Comparison { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };
    QString keyPath;
    Comparison comparison = Comparison::Equal;
    Value value;
};

// Conditions joined by "and"; an empty predicate matches every record.
struct Predicate {
    QList<Condition> conditions;

    static Predicate equal(QString keyPath, Value value) { return make(std::move(keyPath), Condition::Comparison::Equal, std::move(value)); }
    static Predicate notEqual(QString keyPath, Value value) { return make(std::move(keyPath), Condition::Comparison::NotEqual, std::move(value)); }
    static Predicate less(QString keyPath, Value value) { return make(std::move(keyPath), Condition::Comparison::Less, std::move(value)); }
    static Predicate lessOrEqual(QString keyPath, Value value) { return make(std::move(keyPath), Condition::Comparison::LessOrEqual, std::move(value)); }
    static Predicate greater(QString keyPath, Value value) { return make(std::move(keyPath), Condition::Comparison::Greater, std::move(value)); }
    static Predicate greaterOrEqual(QString keyPath, Value value) { return make(std::move(keyPath), Condition::Comparison::GreaterOrEqual, std::move(value)); }

    Predicate operator&&(const Predicate &other) const
    {
        Predicate joined = *this;
        joined.conditions += other.conditions;
        return joined;
    }

private:
    static Predicate make(QString keyPath, Condition::Comparison comparison, Value value)
    {
        return Predicate{{Condition{std::move(keyPath), comparison, std::move(value)}}};
    }
};

struct SortDescriptor {
    QString keyPath;            // a stored value of the fetched type
    bool ascending = true;      // no value sorts before any value
};

// What to fetch of one record type `T`. Key paths and property names are checked against the
// type's schema; an unknown one is a programming error (`StoreError::Misuse`).
template <class T>
struct FetchDescriptor {
    Predicate predicate;
    QList<SortDescriptor> sortBy;
    std::optional<qint64> fetchLimit;
    qint64 fetchOffset = 0;
    // Load only these properties now; the others are loaded on their first read. Empty: all
    // stored values and to-one keys (to-many lists are always loaded on first read).
    QStringList propertiesToFetch;
    // Also match unsaved changes of the context (inserted, changed and deleted records).
    bool includePendingChanges = true;
};

} // namespace sayloom

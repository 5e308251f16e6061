#pragma once

#include "Value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace sayloom {

class EntitySchema;
class MigrationContext;

enum class PropertyType { Uuid, Date, Double, Float, Int, Bool, Text, Bytes, ToOne, ToMany };

// What deleting a record does to the records at the other end of one of its relationships.
enum class DeleteRule { Nullify, Cascade };

// The relationship description a property may carry: its delete rule and, where there is one,
// the name of the inverse property on the target type. A relationship without a description
// nullifies, and its inverse (if any) is whatever the other side names.
struct Relationship {
    DeleteRule deleteRule = DeleteRule::Nullify;
    QString inverse;
};

using EntitySchemaAccessor = const EntitySchema &(*)();

// One stored property of a record type.
struct PropertyMetadata {
    QString name;
    PropertyType type = PropertyType::Text;
    bool isOptional = false;                // attributes only; to-one relationships are always optional
    std::optional<Value> defaultValue;      // the declared default, if any
    std::optional<Relationship> metadata;   // the declared relationship description, if any
    EntitySchemaAccessor target = nullptr;  // relationships: the target type

    bool isRelationship() const { return type == PropertyType::ToOne || type == PropertyType::ToMany; }
    bool isToOne() const { return type == PropertyType::ToOne; }
    bool isToMany() const { return type == PropertyType::ToMany; }
};

// How the store keeps one relationship; worked out from both sides' declarations.
struct RelationshipStorage {
    enum class Kind {
        Column,          // a to-one: the target's key in this table's column
        InverseColumn,   // a to-many whose inverse is a to-one: the members' column names us
        JoinTable,       // a to-many kept in a join table (many-to-many, or no inverse)
    };
    Kind kind = Kind::Column;
    const EntitySchema *target = nullptr;
    int inverse = -1;             // index of the inverse property on the target, -1 for none
    DeleteRule deleteRule = DeleteRule::Nullify;
    QString joinTable;            // JoinTable: the table's name
    bool ownsJoinRows = false;    // JoinTable: this side's key is in ZOWNER (else in ZMEMBER)
};

// A record type's schema: its entity name and its stored properties in declaration order, `id`
// first. Declared once per record type as a function-local static built with `Builder`.
class EntitySchema {
public:
    class Builder;

    const QString &name() const { return m_name; }
    const QString &tableName() const { return m_tableName; }
    int propertyCount() const { return int(m_properties.size()); }
    const PropertyMetadata &property(int index) const { return m_properties[size_t(index)]; }
    const std::vector<PropertyMetadata> &properties() const { return m_properties; }
    const QString &columnName(int index) const { return m_columns[size_t(index)]; }
    // -1 when the type has no property of that name.
    int indexOf(QStringView propertyName) const;

    // Relationship storage, worked out on first use from both sides' declarations.
    const RelationshipStorage &relationship(int index) const;
    // Index among the relationship properties (the slot in the backing data), -1 for attributes.
    int relationshipSlot(int index) const { return m_relationshipSlots[size_t(index)]; }
    int relationshipCount() const { return m_relationshipCount; }

    // The value a new record starts with: the declared default, else none for optional
    // properties and the empty value of the type for the rest.
    const Value &initialValue(int index) const { return m_initialValues[size_t(index)]; }

private:
    EntitySchema(QString name, std::vector<PropertyMetadata> properties);
    void resolve() const;

    QString m_name;
    QString m_tableName;
    std::vector<PropertyMetadata> m_properties;
    std::vector<QString> m_columns;
    std::vector<Value> m_initialValues;
    std::vector<int> m_relationshipSlots;
    int m_relationshipCount = 0;
    mutable std::once_flag m_resolved;
    mutable std::vector<RelationshipStorage> m_storage;
};

// Declares a record type's properties in order. Each call names the property's index (the record
// type's own enumeration) so that an out-of-order declaration fails at once.
class EntitySchema::Builder {
public:
    explicit Builder(QString entityName);

    // A stored value; `defaultValue` is the declared default (none: the empty value of the type).
    Builder &attribute(int index, QString name, PropertyType type, std::optional<Value> defaultValue = {});
    // An optional stored value, none by default.
    Builder &optional(int index, QString name, PropertyType type);
    Builder &toOne(int index, QString name, EntitySchemaAccessor target,
                   std::optional<Relationship> metadata = {});
    Builder &toMany(int index, QString name, EntitySchemaAccessor target,
                    std::optional<Relationship> metadata = {});

    EntitySchema build();

private:
    Builder &add(int index, PropertyMetadata property);
    QString m_name;
    std::vector<PropertyMetadata> m_properties;
};

// One forward migration step: brings a store from `fromVersion` to `fromVersion + 1`. It runs
// inside the opening transaction, after the store has added the tables and columns that the
// current schema declares and the file lacks (those get their declared defaults).
struct MigrationStep {
    int fromVersion = 0;
    std::function<void(MigrationContext &)> migrate;
};

// The schema of a store: its version, its record types and its migration steps.
struct Schema {
    int version = 1;
    std::vector<EntitySchemaAccessor> entities;
    std::vector<MigrationStep> migrations;

    const EntitySchema *entity(QStringView name) const;
};

// What a migration step may do: run statements on the store being opened.
class MigrationContext {
public:
    virtual ~MigrationContext() = default;
    // Runs one statement with positional parameters (?1, ?2 …). Throws `StoreError` on failure.
    virtual void execute(const QString &sql, const QList<Value> &parameters = {}) = 0;
    // Runs a query and returns its rows (each a list of column values).
    virtual QList<QList<Value>> query(const QString &sql, const QList<Value> &parameters = {}) = 0;
};

} // namespace sayloom

#include "Schema.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

Value emptyValueOf(PropertyType type)
{
    switch (type) {
    case PropertyType::Uuid: return Value(QUuid());
    case PropertyType::Date: return Value(Date());
    case PropertyType::Double:
    case PropertyType::Float: return Value(0.0);
    case PropertyType::Int: return Value(qint64(0));
    case PropertyType::Bool: return Value(false);
    case PropertyType::Text: return Value(QString(u""_s));
    case PropertyType::Bytes: return Value(QByteArray(""));
    case PropertyType::ToOne:
    case PropertyType::ToMany: return Value();
    }
    return Value();
}

[[noreturn]] void schemaFault(const QString &message)
{
    throw std::logic_error(message.toStdString());
}

} // namespace

int EntitySchema::indexOf(QStringView propertyName) const
{
    for (size_t i = 0; i < m_properties.size(); ++i) {
        if (m_properties[i].name == propertyName)
            return int(i);
    }
    return -1;
}

const RelationshipStorage &EntitySchema::relationship(int index) const
{
    std::call_once(m_resolved, [this] { resolve(); });
    return m_storage[size_t(index)];
}

void EntitySchema::resolve() const
{
    m_storage.assign(m_properties.size(), RelationshipStorage());
    for (size_t i = 0; i < m_properties.size(); ++i) {
        const PropertyMetadata &property = m_properties[i];
        if (!property.isRelationship())
            continue;
        RelationshipStorage &storage = m_storage[i];
        const EntitySchema &target = property.target();
        storage.target = &target;
        storage.deleteRule = property.metadata ? property.metadata->deleteRule : DeleteRule::Nullify;

        bool declaresInverse = property.metadata && !property.metadata->inverse.isEmpty();
        if (declaresInverse) {
            storage.inverse = target.indexOf(property.metadata->inverse);
            if (storage.inverse < 0 || !target.property(storage.inverse).isRelationship()
                || &target.property(storage.inverse).target() != this)
                schemaFault(u"%1.%2: the inverse %3.%4 is not a relationship back to %1"_s.arg(
                    m_name, property.name, target.name(), property.metadata->inverse));
        } else {
            // The other side may name this property as its inverse.
            for (int j = 0; j < target.propertyCount(); ++j) {
                const PropertyMetadata &other = target.property(j);
                if (other.isRelationship() && &other.target() == this && other.metadata
                    && other.metadata->inverse == property.name) {
                    storage.inverse = j;
                    break;
                }
            }
        }

        if (property.isToOne()) {
            storage.kind = RelationshipStorage::Kind::Column;
            continue;
        }
        if (storage.inverse >= 0 && target.property(storage.inverse).isToOne()) {
            storage.kind = RelationshipStorage::Kind::InverseColumn;
            continue;
        }
        storage.kind = RelationshipStorage::Kind::JoinTable;
        bool canonical = true;
        if (storage.inverse >= 0) {
            const PropertyMetadata &other = target.property(storage.inverse);
            bool otherDeclares = other.metadata && !other.metadata->inverse.isEmpty();
            if (declaresInverse != otherDeclares)
                canonical = declaresInverse;
            else
                canonical = (m_name + u'.' + property.name) < (target.name() + u'.' + other.name);
        }
        storage.ownsJoinRows = canonical;
        if (canonical)
            storage.joinTable = u"Z_"_s + m_name.toUpper() + u'_' + property.name.toUpper();
        else
            storage.joinTable = u"Z_"_s + target.name().toUpper() + u'_'
                                + target.property(storage.inverse).name.toUpper();
    }
}

EntitySchema::Builder::Builder(QString entityName) : m_name(std::move(entityName)) {}

EntitySchema::Builder &EntitySchema::Builder::add(int index, PropertyMetadata property)
{
    if (index != int(m_properties.size()))
        schemaFault(u"%1.%2 is declared at position %3 but its index is %4"_s.arg(
            m_name, property.name).arg(m_properties.size()).arg(index));
    if (m_properties.size() >= 64)
        schemaFault(u"%1 declares more than 64 properties"_s.arg(m_name));
    m_properties.push_back(std::move(property));
    return *this;
}

EntitySchema::Builder &EntitySchema::Builder::attribute(int index, QString name, PropertyType type,
                                                         std::optional<Value> defaultValue)
{
    PropertyMetadata property;
    property.name = std::move(name);
    property.type = type;
    property.defaultValue = std::move(defaultValue);
    return add(index, std::move(property));
}

EntitySchema::Builder &EntitySchema::Builder::optional(int index, QString name, PropertyType type)
{
    PropertyMetadata property;
    property.name = std::move(name);
    property.type = type;
    property.isOptional = true;
    return add(index, std::move(property));
}

EntitySchema::Builder &EntitySchema::Builder::toOne(int index, QString name, EntitySchemaAccessor target,
                                                     std::optional<Relationship> metadata)
{
    PropertyMetadata property;
    property.name = std::move(name);
    property.type = PropertyType::ToOne;
    property.isOptional = true;
    property.target = target;
    property.metadata = std::move(metadata);
    return add(index, std::move(property));
}

EntitySchema::Builder &EntitySchema::Builder::toMany(int index, QString name, EntitySchemaAccessor target,
                                                      std::optional<Relationship> metadata)
{
    PropertyMetadata property;
    property.name = std::move(name);
    property.type = PropertyType::ToMany;
    property.target = target;
    property.metadata = std::move(metadata);
    return add(index, std::move(property));
}

EntitySchema EntitySchema::Builder::build()
{
    if (m_properties.empty() || m_properties.front().name != u"id"
        || m_properties.front().type != PropertyType::Uuid || m_properties.front().isOptional)
        schemaFault(u"%1: the first property must be the UUID `id`"_s.arg(m_name));
    return EntitySchema(m_name, std::move(m_properties));
}

EntitySchema::EntitySchema(QString name, std::vector<PropertyMetadata> properties)
    : m_name(std::move(name)), m_tableName(u'Z' + m_name.toUpper()), m_properties(std::move(properties))
{
    for (const PropertyMetadata &property : m_properties) {
        m_columns.push_back(u'Z' + property.name.toUpper());
        if (property.defaultValue)
            m_initialValues.push_back(*property.defaultValue);
        else if (property.isOptional)
            m_initialValues.push_back(Value());
        else
            m_initialValues.push_back(emptyValueOf(property.type));
        m_relationshipSlots.push_back(property.isRelationship() ? m_relationshipCount++ : -1);
    }
}

const EntitySchema *Schema::entity(QStringView name) const
{
    for (EntitySchemaAccessor accessor : entities) {
        const EntitySchema &entity = accessor();
        if (entity.name() == name)
            return &entity;
    }
    return nullptr;
}

} // namespace sayloom

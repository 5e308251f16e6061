#include "Record.h"

#include "ModelContainer.h"
#include "ModelContext.h"

namespace sayloom {

BackingData::BackingData(const EntitySchema &entity, bool materialised) : m_entity(&entity)
{
    int count = entity.propertyCount();
    m_relations.resize(size_t(entity.relationshipCount()));
    if (materialised) {
        m_values.resize(size_t(count));
        m_loaded = 0;
        return;
    }
    m_values.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        m_values.push_back(entity.initialValue(i));
}

BackingData::~BackingData()
{
    if (!m_registrar)
        return;
    for (const auto &entry : m_registrar->entries)
        entry.second->forget(this);
}

Record::Record(const EntitySchema &entity) : m_data(std::make_shared<BackingData>(entity)) {}

ModelContext *Record::modelContext() const
{
    return m_data ? m_data->m_context : nullptr;
}

bool Record::isDeleted() const
{
    return m_data && m_data->m_deleted;
}

std::optional<PersistentIdentifier> Record::persistentModelID() const
{
    if (!m_data || m_data->m_primaryKey == 0 || m_data->m_inserted)
        return std::nullopt;
    QString store = m_data->m_context ? m_data->m_context->container().storeIdentifier() : QString();
    return PersistentIdentifier{store, m_data->entity().name(), m_data->m_primaryKey};
}

Value Record::value(int property) const
{
    observation::access(m_data, property);
    return ModelContext::readValue(m_data, property);
}

void Record::setValue(int property, Value value)
{
    observation::willChange(m_data, property);
    ModelContext::writeValue(m_data, property, std::move(value), false);
    observation::didChange(m_data, property);
}

Record Record::toOne(int property) const
{
    observation::access(m_data, property);
    return Record(ModelContext::readToOne(m_data, property));
}

void Record::setToOne(int property, const Record &target)
{
    observation::willChange(m_data, property);
    ModelContext::writeToOne(m_data, property, target.m_data);
    observation::didChange(m_data, property);
}

QList<Record> Record::toMany(int property) const
{
    observation::access(m_data, property);
    const auto &members = ModelContext::readToMany(m_data, property);
    QList<Record> records;
    records.reserve(qsizetype(members.size()));
    for (const auto &member : members)
        records.append(Record(member));
    return records;
}

void Record::setToMany(int property, const QList<Record> &members)
{
    std::vector<std::shared_ptr<BackingData>> data;
    data.reserve(size_t(members.size()));
    for (const Record &member : members) {
        if (member.m_data)
            data.push_back(member.m_data);
    }
    observation::willChange(m_data, property);
    ModelContext::writeToMany(m_data, property, std::move(data));
    observation::didChange(m_data, property);
}

void Record::initialize(int property, Value value)
{
    ModelContext::writeValue(m_data, property, std::move(value), false);
}

} // namespace sayloom

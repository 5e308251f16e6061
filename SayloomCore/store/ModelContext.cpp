#include "ModelContext.h"

#include "ModelContainer.h"
#include "SqliteConnection.h"
#include "foundation/Log.h"

#include <QSet>

#include <sqlite3.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

using Data = std::shared_ptr<BackingData>;

inline quint64 bit(int property)
{
    return quint64(1) << property;
}

bool isStored(const PropertyMetadata &property)
{
    return property.type != PropertyType::ToMany;
}

// Orders values as SQLite does: no value, numbers, text, bytes (UUIDs are bytes).
int rank(const Value &value)
{
    switch (value.index()) {
    case 0: return 0;
    case 1:
    case 2:
    case 3:
    case 7: return 1;
    case 4: return 2;
    default: return 3;
    }
}

double number(const Value &value)
{
    switch (value.index()) {
    case 1: return std::get<bool>(value) ? 1 : 0;
    case 2: return double(std::get<qint64>(value));
    case 3: return std::get<double>(value);
    case 7: return std::get<Date>(value).secondsSince1970();
    default: return 0;
    }
}

int compareValues(const Value &a, const Value &b)
{
    int ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 0: return 0;
    case 1: {
        if (a.index() == 2 && b.index() == 2) {
            qint64 x = std::get<qint64>(a), y = std::get<qint64>(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        double x = number(a), y = number(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 2: return std::get<QString>(a).compare(std::get<QString>(b)) < 0 ? -1
                   : (std::get<QString>(a) == std::get<QString>(b) ? 0 : 1);
    default: {
        auto bytes = [](const Value &v) {
            if (const QUuid *uuid = std::get_if<QUuid>(&v))
                return uuid->toRfc4122();
            return std::get<QByteArray>(v);
        };
        QByteArray x = bytes(a), y = bytes(b);
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    }
}

Value normalised(const Value &value, PropertyType type)
{
    if (type == PropertyType::Float) {
        if (const double *d = std::get_if<double>(&value))
            return Value(double(float(*d)));
    }
    return value;
}

bool compareWith(Condition::Comparison comparison, int order)
{
    switch (comparison) {
    case Condition::Comparison::Equal: return order == 0;
    case Condition::Comparison::NotEqual: return order != 0;
    case Condition::Comparison::Less: return order < 0;
    case Condition::Comparison::LessOrEqual: return order <= 0;
    case Condition::Comparison::Greater: return order > 0;
    case Condition::Comparison::GreaterOrEqual: return order >= 0;
    }
    return false;
}

const char *sqlOperator(Condition::Comparison comparison)
{
    switch (comparison) {
    case Condition::Comparison::Equal: return "IS";
    case Condition::Comparison::NotEqual: return "IS NOT";
    case Condition::Comparison::Less: return "<";
    case Condition::Comparison::LessOrEqual: return "<=";
    case Condition::Comparison::Greater: return ">";
    case Condition::Comparison::GreaterOrEqual: return ">=";
    }
    return "IS";
}

// A key path resolved against a schema: a stored property, or a stored property of the target
// of a to-one relationship.
struct KeyPath {
    int relationship = -1;
    const EntitySchema *target = nullptr;
    int property = -1;
};

KeyPath resolveKeyPath(const EntitySchema &entity, const QString &keyPath)
{
    KeyPath resolved;
    qsizetype dot = keyPath.indexOf(u'.');
    if (dot < 0) {
        resolved.property = entity.indexOf(keyPath);
        if (resolved.property < 0 || !isStored(entity.property(resolved.property))
            || entity.property(resolved.property).isToOne())
            throw StoreError::misuse(u"у записи %1 нет хранимого свойства «%2»"_s.arg(entity.name(), keyPath));
        return resolved;
    }
    resolved.relationship = entity.indexOf(QStringView(keyPath).left(dot));
    if (resolved.relationship < 0 || !entity.property(resolved.relationship).isToOne())
        throw StoreError::misuse(u"у записи %1 нет связи «%2»"_s.arg(entity.name(), keyPath.left(dot)));
    resolved.target = &entity.property(resolved.relationship).target();
    resolved.property = resolved.target->indexOf(QStringView(keyPath).mid(dot + 1));
    if (resolved.property < 0 || !isStored(resolved.target->property(resolved.property))
        || resolved.target->property(resolved.property).isToOne())
        throw StoreError::misuse(u"у записи %1 нет хранимого свойства «%2»"_s.arg(resolved.target->name(), keyPath));
    return resolved;
}

bool contains(const std::vector<Data> &members, const Data &member)
{
    return std::find(members.begin(), members.end(), member) != members.end();
}

// Member lists: unordered, with a position index once they grow long.
using Slot = BackingData::RelationSlot;
constexpr size_t indexedFrom = 32;

bool useIndex(Slot &slot)
{
    if (!slot.positions.empty())
        return true;
    if (slot.members.size() < indexedFrom)
        return false;
    slot.positions.reserve(slot.members.size());
    for (size_t i = 0; i < slot.members.size(); ++i)
        slot.positions.emplace(slot.members[i].get(), i);
    return true;
}

bool slotContains(Slot &slot, const Data &member)
{
    if (useIndex(slot))
        return slot.positions.count(member.get()) != 0;
    return contains(slot.members, member);
}

void slotAppend(Slot &slot, const Data &member)
{
    slot.members.push_back(member);
    if (!slot.positions.empty())
        slot.positions[member.get()] = slot.members.size() - 1;
}

void slotRemove(Slot &slot, const Data &member)
{
    size_t at;
    if (useIndex(slot)) {
        auto found = slot.positions.find(member.get());
        if (found == slot.positions.end())
            return;
        at = found->second;
        slot.positions.erase(found);
    } else {
        auto found = std::find(slot.members.begin(), slot.members.end(), member);
        if (found == slot.members.end())
            return;
        at = size_t(found - slot.members.begin());
    }
    size_t last = slot.members.size() - 1;
    if (at != last) {
        slot.members[at] = std::move(slot.members[last]);
        if (!slot.positions.empty())
            slot.positions[slot.members[at].get()] = at;
    }
    slot.members.pop_back();
}

void slotReset(Slot &slot)
{
    slot.members.clear();
    slot.positions.clear();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

ModelContext::ModelContext(ModelContainer *container, std::unique_ptr<SqliteConnection> connection)
    : m_container(container), m_connection(std::move(connection)), m_inbox(std::make_unique<QObject>())
{
    const auto &entities = container->schema().entities;
    m_registered.resize(entities.size());
    for (size_t i = 0; i < entities.size(); ++i)
        m_entityIndex.insert(&entities[i](), int(i));
    container->registerContext(this);
}

ModelContext::~ModelContext()
{
    m_container->unregisterContext(this);
    m_inbox.reset();
    // Break the reference cycles of relationships and let go of every record.
    auto release = [](const Data &data) {
        data->m_context = nullptr;
        data->m_pending = false;
        for (auto &slot : data->m_relations) {
            slot.target.reset();
            slotReset(slot);
        }
    };
    for (const Data &data : m_pending)
        release(data);
    for (auto &map : m_registered) {
        for (const auto &weak : map) {
            if (Data data = weak.lock())
                release(data);
        }
    }
}

int ModelContext::entityIndex(const EntitySchema &entity) const
{
    auto found = m_entityIndex.constFind(&entity);
    if (found == m_entityIndex.constEnd())
        throw StoreError::misuse(u"тип записей %1 не входит в схему хранилища"_s.arg(entity.name()));
    return *found;
}

void ModelContext::fail(int code, const QString &detail, StoreError::Operation operation) const
{
    StoreError error = StoreError::fromSqlite(code, detail, operation, m_container->path());
    Log::write(u"ModelContext", u"%1 (SQLite %2: %3)"_s.arg(error.message()).arg(code).arg(detail));
    throw error;
}

// ---------------------------------------------------------------------------------------------
// Reading and writing properties

void ModelContext::markChanged(const Data &data, int property)
{
    data->m_dirty |= bit(property);
    data->m_loaded |= bit(property);
    if (data->m_context && !data->m_pending) {
        data->m_pending = true;
        data->m_context->m_pending.push_back(data);
    }
}

void ModelContext::ensureLoaded(const Data &data, int property)
{
    if (data->isLoaded(property))
        return;
    ModelContext *context = data->m_context;
    if (!context || data->m_primaryKey == 0) {
        // A record that left its context before this value was loaded: its declared default.
        const EntitySchema &entity = data->entity();
        for (int i = 0; i < entity.propertyCount(); ++i) {
            if (data->isLoaded(i))
                continue;
            if (entity.property(i).isRelationship()) {
                auto &slot = data->m_relations[size_t(entity.relationshipSlot(i))];
                slot.resolved = !context;
                if (!context)
                    slot.target.reset();
            } else {
                data->m_values[size_t(i)] = entity.initialValue(i);
            }
        }
        data->m_loaded = ~quint64(0);
        return;
    }
    if (data->entity().property(property).isToMany())
        context->loadMembers(data, property);
    else
        context->loadColumns(data);
}

const Value &ModelContext::readValue(const Data &data, int property)
{
    ensureLoaded(data, property);
    return data->m_values[size_t(property)];
}

void ModelContext::writeValue(const Data &data, int property, Value value, bool announce)
{
    if (announce)
        observation::willChange(data, property);
    data->m_values[size_t(property)] = normalised(value, data->entity().property(property).type);
    markChanged(data, property);
    if (announce)
        observation::didChange(data, property);
}

namespace {

// A to-one end whose target lists it back: once the target is saved, the end keeps only the
// target's key, so that a parent and its children do not hold each other.
bool keepsKeyOnly(const EntitySchema &entity, int property)
{
    return entity.relationship(property).inverse >= 0;
}

// A many-to-many end whose join rows the other side owns: read from the store each time while
// unchanged, so that the two ends do not hold each other.
bool readsThrough(const EntitySchema &entity, int property)
{
    const RelationshipStorage &storage = entity.relationship(property);
    return storage.kind == RelationshipStorage::Kind::JoinTable && !storage.ownsJoinRows && storage.inverse >= 0;
}

} // namespace

ModelContext::Data ModelContext::readToOne(const Data &data, int property)
{
    ensureLoaded(data, property);
    auto &slot = data->m_relations[size_t(data->entity().relationshipSlot(property))];
    if (slot.resolved)
        return slot.target;
    Data target = data->m_context ? data->m_context->resolveKey(data->entity().property(property).target(),
                                                                 slot.targetKey)
                                  : nullptr;
    if (target && target->m_context && keepsKeyOnly(data->entity(), property))
        return target;
    slot.target = target;
    slot.resolved = true;
    return target;
}

std::vector<ModelContext::Data> ModelContext::readToMany(const Data &data, int property)
{
    auto &slot = data->m_relations[size_t(data->entity().relationshipSlot(property))];
    if (!data->isLoaded(property) && data->m_context && data->m_primaryKey != 0
        && readsThrough(data->entity(), property)) {
        data->m_context->loadMembers(data, property);
        std::vector<Data> members = std::move(slot.members);
        slotReset(slot);
        data->m_loaded &= ~bit(property);
        return members;
    }
    ensureLoaded(data, property);
    return slot.members;
}

void ModelContext::settle(const Data &data)
{
    const EntitySchema &entity = data->entity();
    for (int i = 0; i < entity.propertyCount(); ++i) {
        const PropertyMetadata &property = entity.property(i);
        if (!property.isRelationship())
            continue;
        auto &slot = data->m_relations[size_t(entity.relationshipSlot(i))];
        if (property.isToOne()) {
            if (slot.resolved && slot.target && slot.target->m_primaryKey != 0 && slot.target->m_context
                && keepsKeyOnly(entity, i)) {
                slot.targetKey = slot.target->m_primaryKey;
                slot.target.reset();
                slot.resolved = false;
            }
        } else if (readsThrough(entity, i) && data->isLoaded(i)) {
            slotReset(slot);
            data->m_loaded &= ~bit(i);
        }
    }
}

void ModelContext::registerRecord(const Data &data)
{
    m_registered[size_t(entityIndex(data->entity()))].insert(data->m_primaryKey, data);
}

void ModelContext::setToOneSlot(const Data &data, int property, const Data &target)
{
    auto &slot = data->m_relations[size_t(data->entity().relationshipSlot(property))];
    slot.target = target;
    slot.targetKey = 0;
    slot.resolved = true;
    markChanged(data, property);
}

void ModelContext::addMember(const Data &data, int property, const Data &member)
{
    bool wasLoaded = data->isLoaded(property);
    ensureLoaded(data, property);
    auto &slot = data->m_relations[size_t(data->entity().relationshipSlot(property))];
    const RelationshipStorage &storage = data->entity().relationship(property);
    // A list loaded just now already reflects the pending change; a join list may hold it.
    if ((!wasLoaded || storage.kind == RelationshipStorage::Kind::JoinTable) && slotContains(slot, member)) {
        markChanged(data, property);
        return;
    }
    slotAppend(slot, member);
    markChanged(data, property);
}

void ModelContext::removeMember(const Data &data, int property, const Data &member)
{
    ensureLoaded(data, property);
    slotRemove(data->m_relations[size_t(data->entity().relationshipSlot(property))], member);
    markChanged(data, property);
}

void ModelContext::unlinkInverse(const Data &target, int inverse, const Data &record)
{
    observation::willChange(target, inverse);
    if (target->entity().property(inverse).isToOne()) {
        if (readToOne(target, inverse) == record)
            setToOneSlot(target, inverse, nullptr);
    } else {
        removeMember(target, inverse, record);
    }
    observation::didChange(target, inverse);
}

void ModelContext::linkInverse(const Data &target, int inverse, const Data &record)
{
    observation::willChange(target, inverse);
    if (target->entity().property(inverse).isToOne()) {
        Data previous = readToOne(target, inverse);
        if (previous != record) {
            // The target leaves the end of the record it belonged to before.
            int back = target->entity().relationship(inverse).inverse;
            if (previous && back >= 0 && !previous->m_deleted)
                unlinkInverse(previous, back, target);
            setToOneSlot(target, inverse, record);
        }
    } else {
        addMember(target, inverse, record);
    }
    adopt(target, record);
    observation::didChange(target, inverse);
}

void ModelContext::adopt(const Data &owner, const Data &member)
{
    if (owner && member && owner->m_context && !member->m_context && member->m_primaryKey == 0)
        owner->m_context->insertGraph(member);
}

void ModelContext::writeToOne(const Data &data, int property, const Data &target)
{
    Data previous = readToOne(data, property);
    setToOneSlot(data, property, target);
    int inverse = data->entity().relationship(property).inverse;
    if (inverse >= 0 && previous != target) {
        if (previous && !previous->m_deleted)
            unlinkInverse(previous, inverse, data);
        if (target)
            linkInverse(target, inverse, data);
    }
    adopt(data, target);
}

void ModelContext::writeToMany(const Data &data, int property, std::vector<Data> members)
{
    std::vector<Data> previous = readToMany(data, property);
    QSet<BackingData *> wanted;
    wanted.reserve(qsizetype(members.size()));
    std::vector<Data> unique;
    unique.reserve(members.size());
    std::vector<Data> added;
    QSet<BackingData *> had;
    had.reserve(qsizetype(previous.size()));
    for (const Data &member : previous)
        had.insert(member.get());
    for (Data &member : members) {
        if (wanted.contains(member.get()))
            continue;
        wanted.insert(member.get());
        if (!had.contains(member.get()))
            added.push_back(member);
        unique.push_back(std::move(member));
    }
    auto &slot = data->m_relations[size_t(data->entity().relationshipSlot(property))];
    slot.positions.clear();
    slot.members = std::move(unique);
    markChanged(data, property);

    int inverse = data->entity().relationship(property).inverse;
    if (inverse >= 0) {
        for (const Data &member : previous) {
            if (!wanted.contains(member.get()) && !member->m_deleted)
                unlinkInverse(member, inverse, data);
        }
        for (const Data &member : added)
            linkInverse(member, inverse, data);
    }
    for (const Data &member : added)
        adopt(data, member);
}

// ---------------------------------------------------------------------------------------------
// Insert and delete

void ModelContext::insert(const Record &record)
{
    if (!record)
        return;
    insertGraph(record.persistentBackingData());
}

void ModelContext::insertGraph(const Data &first)
{
    std::vector<Data> work{first};
    while (!work.empty()) {
        Data data = std::move(work.back());
        work.pop_back();
        if (data->m_context == this)
            continue;
        if (data->m_context)
            throw StoreError::misuse(u"запись %1 принадлежит другому контексту"_s.arg(data->entity().name()));
        if (data->m_primaryKey != 0)
            throw StoreError::misuse(u"запись %1 уже удалена из хранилища"_s.arg(data->entity().name()));
        entityIndex(data->entity());
        data->m_context = this;
        data->m_inserted = true;
        data->m_deleted = false;
        data->m_loaded = ~quint64(0);
        if (!data->m_pending) {
            data->m_pending = true;
            m_pending.push_back(data);
        }
        for (auto &slot : data->m_relations) {
            if (slot.target && !slot.target->m_context && slot.target->m_primaryKey == 0)
                work.push_back(slot.target);
            for (const Data &member : slot.members) {
                if (!member->m_context && member->m_primaryKey == 0)
                    work.push_back(member);
            }
        }
    }
}

void ModelContext::remove(const Record &record)
{
    if (!record)
        return;
    const Data &data = record.persistentBackingData();
    if (data->m_context != this)
        throw StoreError::misuse(u"удаляемая запись %1 не принадлежит этому контексту"_s.arg(data->entity().name()));
    deleteRecord(data);
}

void ModelContext::deleteRecord(const Data &data)
{
    if (data->m_deleted || data->m_context != this)
        return;
    data->m_deleted = true;
    if (!data->m_pending) {
        data->m_pending = true;
        m_pending.push_back(data);
    }
    const EntitySchema &entity = data->entity();
    for (int property = 0; property < entity.propertyCount(); ++property) {
        if (!entity.property(property).isRelationship())
            continue;
        const RelationshipStorage &storage = entity.relationship(property);
        if (storage.deleteRule == DeleteRule::Nullify && storage.inverse < 0)
            continue;
        std::vector<Data> related;
        if (entity.property(property).isToOne()) {
            if (Data target = readToOne(data, property))
                related.push_back(target);
        } else {
            related = readToMany(data, property);
        }
        for (const Data &target : related) {
            if (target->m_deleted || target->m_context != this)
                continue;
            if (storage.deleteRule == DeleteRule::Cascade)
                deleteRecord(target);
            else
                unlinkInverse(target, storage.inverse, data);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Loading

ModelContext::Data ModelContext::registered(const EntitySchema &entity, qint64 key) const
{
    return m_registered[size_t(entityIndex(entity))].value(key).lock();
}

ModelContext::Data ModelContext::resolveKey(const EntitySchema &entity, qint64 key)
{
    if (key == 0)
        return nullptr;
    if (Data known = registered(entity, key))
        return known;
    auto data = std::make_shared<BackingData>(entity, true);
    data->m_primaryKey = key;
    data->m_context = this;
    registerRecord(data);
    loadColumns(data);   // a row that is gone leaves the record out of the context
    return data;
}

ModelContext::Data ModelContext::materialise(const EntitySchema &entity, SqliteStatement &statement,
                                             const std::vector<int> &properties)
{
    qint64 key = statement.key(0);
    auto &map = m_registered[size_t(entityIndex(entity))];
    auto found = map.find(key);
    Data data;
    if (found != map.end())
        data = found->lock();
    bool fresh = !data;
    if (fresh) {
        data = std::make_shared<BackingData>(entity, true);
        data->m_primaryKey = key;
        data->m_context = this;
        if (found != map.end())
            *found = data;
        else
            map.insert(key, data);
    }
    int column = 1;
    for (int property : properties) {
        int at = column++;
        if (!fresh && (data->isLoaded(property) || data->isDirty(property)))
            continue;
        const PropertyMetadata &metadata = entity.property(property);
        if (metadata.isToOne()) {
            auto &slot = data->m_relations[size_t(entity.relationshipSlot(property))];
            slot.targetKey = statement.isNull(at) ? 0 : statement.key(at);
            slot.target.reset();
            slot.resolved = false;
        } else {
            data->m_values[size_t(property)] = statement.read(at, metadata.type, entity.initialValue(property));
        }
        data->m_loaded |= bit(property);
    }
    return data;
}

void ModelContext::loadColumns(const Data &data)
{
    const EntitySchema &entity = data->entity();
    std::vector<int> properties;
    QString sql = u"SELECT Z_PK"_s;
    for (int i = 0; i < entity.propertyCount(); ++i) {
        if (!data->isLoaded(i) && isStored(entity.property(i))) {
            properties.push_back(i);
            sql += u", "_s + entity.columnName(i);
        }
    }
    if (properties.empty())
        return;
    sql += u" FROM "_s + entity.tableName() + u" WHERE Z_PK = ?1"_s;
    bool found = false;
    try {
        SqliteStatement &statement = m_connection->prepare(sql);
        StatementUse use(statement);
        statement.bindKey(1, data->m_primaryKey);
        if (statement.step()) {
            materialise(entity, statement, properties);
            found = true;
        }
    } catch (const SqliteFailure &failure) {
        Log::write(u"ModelContext", u"не удалось прочитать запись %1: %2"_s.arg(entity.name(), failure.message));
    }
    if (found)
        return;
    // The row is gone (deleted elsewhere): the record leaves the context with its defaults.
    for (int property : properties) {
        if (entity.property(property).isToOne()) {
            auto &slot = data->m_relations[size_t(entity.relationshipSlot(property))];
            slot.target.reset();
            slot.targetKey = 0;
            slot.resolved = true;
        } else {
            data->m_values[size_t(property)] = entity.initialValue(property);
        }
        data->m_loaded |= bit(property);
    }
    if (!data->m_pending) {
        m_registered[size_t(entityIndex(entity))].remove(data->m_primaryKey);
        data->m_context = nullptr;
        data->m_loaded = ~quint64(0);
    }
}

void ModelContext::loadMembers(const Data &data, int property)
{
    const EntitySchema &entity = data->entity();
    const RelationshipStorage &storage = entity.relationship(property);
    const EntitySchema &target = *storage.target;
    auto &slot = data->m_relations[size_t(entity.relationshipSlot(property))];
    slotReset(slot);
    auto &members = slot.members;
    try {
        if (storage.kind == RelationshipStorage::Kind::InverseColumn) {
            std::vector<int> properties;
            QString sql = u"SELECT Z_PK"_s;
            for (int i = 0; i < target.propertyCount(); ++i) {
                if (isStored(target.property(i))) {
                    properties.push_back(i);
                    sql += u", "_s + target.columnName(i);
                }
            }
            sql += u" FROM "_s + target.tableName() + u" WHERE "_s + target.columnName(storage.inverse) + u" = ?1"_s;
            SqliteStatement &statement = m_connection->prepare(sql);
            StatementUse use(statement);
            statement.bindKey(1, data->m_primaryKey);
            while (statement.step())
                members.push_back(materialise(target, statement, properties));
        } else {
            QString sql = storage.ownsJoinRows
                              ? u"SELECT ZMEMBER FROM %1 WHERE ZOWNER = ?1"_s.arg(storage.joinTable)
                              : u"SELECT ZOWNER FROM %1 WHERE ZMEMBER = ?1"_s.arg(storage.joinTable);
            std::vector<qint64> keys;
            {
                SqliteStatement &statement = m_connection->prepare(sql);
                StatementUse use(statement);
                statement.bindKey(1, data->m_primaryKey);
                while (statement.step())
                    keys.push_back(statement.key(0));
            }
            auto &map = m_registered[size_t(entityIndex(target))];
            for (qint64 key : keys) {
                Data member = map.value(key).lock();
                if (!member) {
                    member = std::make_shared<BackingData>(target, true);
                    member->m_primaryKey = key;
                    member->m_context = this;
                    map.insert(key, member);
                }
                members.push_back(member);
            }
        }
    } catch (const SqliteFailure &failure) {
        Log::write(u"ModelContext", u"не удалось прочитать связь %1.%2: %3"_s.arg(entity.name(),
                                                                                  entity.property(property).name,
                                                                                  failure.message));
    }
    data->m_loaded |= bit(property);

    // Unsaved changes of the other ends count as well.
    for (const Data &other : m_pending) {
        if (&other->entity() != &target)
            continue;
        bool present = slotContains(slot, other);
        bool belongs = false;
        if (other->m_deleted) {
            belongs = false;
        } else if (storage.inverse >= 0 && other->isLoaded(storage.inverse)) {
            if (target.property(storage.inverse).isToOne()) {
                const auto &slot = other->m_relations[size_t(target.relationshipSlot(storage.inverse))];
                belongs = slot.resolved ? slot.target == data : slot.targetKey == data->m_primaryKey;
            } else {
                belongs = slotContains(other->m_relations[size_t(target.relationshipSlot(storage.inverse))], data);
            }
        } else {
            continue;
        }
        if (belongs && !present)
            slotAppend(slot, other);
        else if (!belongs && present)
            slotRemove(slot, other);
    }
}

// ---------------------------------------------------------------------------------------------
// Fetching

bool ModelContext::hasPendingChanges(const EntitySchema &entity) const
{
    for (const Data &data : m_pending) {
        if (&data->entity() == &entity)
            return true;
    }
    return false;
}

QString ModelContext::whereClause(const EntitySchema &entity, const Predicate &predicate,
                                  QList<std::pair<Value, PropertyType>> &parameters) const
{
    QStringList parts;
    for (const Condition &condition : predicate.conditions) {
        KeyPath path = resolveKeyPath(entity, condition.keyPath);
        parameters.append({condition.value, path.target ? path.target->property(path.property).type
                                                        : entity.property(path.property).type});
        QString placeholder = u"?%1"_s.arg(parameters.size());
        const char *op = sqlOperator(condition.comparison);
        if (!path.target) {
            parts.append(u"%1 %2 %3"_s.arg(entity.columnName(path.property), QLatin1StringView(op), placeholder));
            continue;
        }
        QString inner = u"SELECT Z_PK FROM %1 WHERE %2 %3 %4"_s.arg(
            path.target->tableName(), path.target->columnName(path.property), QLatin1StringView(op), placeholder);
        if (condition.comparison == Condition::Comparison::NotEqual) {
            inner = u"SELECT Z_PK FROM %1 WHERE %2 IS %3"_s.arg(path.target->tableName(),
                                                             path.target->columnName(path.property), placeholder);
            parts.append(u"(%1 IS NULL OR %1 NOT IN (%2))"_s.arg(entity.columnName(path.relationship), inner));
        } else {
            parts.append(u"%1 IN (%2)"_s.arg(entity.columnName(path.relationship), inner));
        }
    }
    if (parts.isEmpty())
        return QString();
    return u" WHERE "_s + parts.join(u" AND "_s);
}

bool ModelContext::matches(const Data &data, const Predicate &predicate)
{
    const EntitySchema &entity = data->entity();
    for (const Condition &condition : predicate.conditions) {
        KeyPath path = resolveKeyPath(entity, condition.keyPath);
        Value value;
        PropertyType type;
        if (path.target) {
            Data target = readToOne(data, path.relationship);
            type = path.target->property(path.property).type;
            if (!target) {
                // No target: only "not equal" holds, as in the stored query.
                if (condition.comparison != Condition::Comparison::NotEqual)
                    return false;
                continue;
            }
            value = readValue(target, path.property);
        } else {
            type = entity.property(path.property).type;
            value = readValue(data, path.property);
        }
        if (!compareWith(condition.comparison, compareValues(value, normalised(condition.value, type))))
            return false;
        if (condition.comparison != Condition::Comparison::Equal && condition.comparison != Condition::Comparison::NotEqual
            && (!hasValue(value) || !hasValue(condition.value)))
            return false;
    }
    return true;
}

void ModelContext::sortInMemory(QList<Record> &records, const EntitySchema &entity,
                                const QList<SortDescriptor> &sortBy)
{
    if (sortBy.isEmpty())
        return;
    std::vector<int> properties;
    for (const SortDescriptor &descriptor : sortBy)
        properties.push_back(resolveKeyPath(entity, descriptor.keyPath).property);
    std::stable_sort(records.begin(), records.end(), [&](const Record &a, const Record &b) {
        for (qsizetype i = 0; i < sortBy.size(); ++i) {
            int order = compareValues(readValue(a.persistentBackingData(), properties[size_t(i)]),
                                      readValue(b.persistentBackingData(), properties[size_t(i)]));
            if (order != 0)
                return sortBy[i].ascending ? order < 0 : order > 0;
        }
        return false;
    });
}

QList<Record> ModelContext::fetchRecords(const EntitySchema &entity, const Request &request, bool identifiersOnly)
{
    entityIndex(entity);
    bool withPending = request.includePendingChanges && hasPendingChanges(entity);

    std::vector<int> properties;
    if (!identifiersOnly || withPending) {
        if (request.propertiesToFetch.isEmpty()) {
            for (int i = 0; i < entity.propertyCount(); ++i) {
                if (isStored(entity.property(i)))
                    properties.push_back(i);
            }
        } else {
            for (const QString &name : request.propertiesToFetch) {
                int index = entity.indexOf(name);
                if (index < 0)
                    throw StoreError::misuse(u"у записи %1 нет свойства «%2»"_s.arg(entity.name(), name));
                if (isStored(entity.property(index)))
                    properties.push_back(index);
            }
        }
    }

    QList<std::pair<Value, PropertyType>> parameters;
    QString sql = u"SELECT Z_PK"_s;
    for (int property : properties)
        sql += u", "_s + entity.columnName(property);
    sql += u" FROM "_s + entity.tableName() + whereClause(entity, request.predicate, parameters);
    if (!request.sortBy.isEmpty()) {
        QStringList order;
        for (const SortDescriptor &descriptor : request.sortBy) {
            KeyPath path = resolveKeyPath(entity, descriptor.keyPath);
            if (path.target)
                throw StoreError::misuse(u"сортировка по связи «%1» не поддерживается"_s.arg(descriptor.keyPath));
            order.append(entity.columnName(path.property) + (descriptor.ascending ? u" ASC"_s : u" DESC"_s));
        }
        sql += u" ORDER BY "_s + order.join(u", "_s);
    }
    if (!withPending && (request.fetchLimit || request.fetchOffset > 0)) {
        sql += u" LIMIT %1 OFFSET %2"_s.arg(request.fetchLimit ? std::max<qint64>(0, *request.fetchLimit) : -1)
                   .arg(std::max<qint64>(0, request.fetchOffset));
    }

    QList<Record> records;
    try {
        SqliteStatement &statement = m_connection->prepare(sql);
        StatementUse use(statement);
        for (qsizetype i = 0; i < parameters.size(); ++i)
            statement.bind(int(i + 1), parameters[i].first, parameters[i].second);
        if (identifiersOnly && !withPending) {
            // Identifiers only: no record is materialised.
            while (statement.step()) {
                auto data = std::make_shared<BackingData>(entity, true);
                data->m_primaryKey = statement.key(0);
                records.append(Record(data));
            }
            return records;
        }
        while (statement.step())
            records.append(Record(materialise(entity, statement, properties)));
    } catch (const SqliteFailure &failure) {
        fail(failure.code, failure.message, StoreError::Operation::Fetch);
    }
    if (!withPending)
        return records;

    QSet<BackingData *> listed;
    QList<Record> kept;
    kept.reserve(records.size());
    for (const Record &record : records) {
        const Data &data = record.persistentBackingData();
        listed.insert(data.get());
        if (data->m_deleted || data->m_context != this)
            continue;
        if (data->m_dirty != 0 && !matches(data, request.predicate))
            continue;
        kept.append(record);
    }
    for (const Data &data : m_pending) {
        if (&data->entity() != &entity || data->m_deleted || listed.contains(data.get()))
            continue;
        if (matches(data, request.predicate))
            kept.append(Record(data));
    }
    sortInMemory(kept, entity, request.sortBy);
    qsizetype offset = qsizetype(std::clamp<qint64>(request.fetchOffset, 0, kept.size()));
    qsizetype count = kept.size() - offset;
    if (request.fetchLimit)
        count = std::min<qsizetype>(count, qsizetype(std::max<qint64>(0, *request.fetchLimit)));
    return kept.mid(offset, count);
}

QList<Record> ModelContext::fetch(const EntitySchema &entity, const Request &request)
{
    return fetchRecords(entity, request, false);
}

qint64 ModelContext::fetchCount(const EntitySchema &entity, const Request &request)
{
    if (request.includePendingChanges && hasPendingChanges(entity))
        return fetchRecords(entity, request, false).size();
    QList<std::pair<Value, PropertyType>> parameters;
    QString sql = u"SELECT COUNT(*) FROM "_s + entity.tableName() + whereClause(entity, request.predicate, parameters);
    qint64 total = 0;
    try {
        SqliteStatement &statement = m_connection->prepare(sql);
        StatementUse use(statement);
        for (qsizetype i = 0; i < parameters.size(); ++i)
            statement.bind(int(i + 1), parameters[i].first, parameters[i].second);
        if (statement.step())
            total = statement.key(0);
    } catch (const SqliteFailure &failure) {
        fail(failure.code, failure.message, StoreError::Operation::Fetch);
    }
    total = std::max<qint64>(0, total - std::max<qint64>(0, request.fetchOffset));
    if (request.fetchLimit)
        total = std::min(total, std::max<qint64>(0, *request.fetchLimit));
    return total;
}

QList<PersistentIdentifier> ModelContext::fetchIdentifiers(const EntitySchema &entity, const Request &request)
{
    QList<Record> records = fetchRecords(entity, request, true);
    QList<PersistentIdentifier> identifiers;
    identifiers.reserve(records.size());
    for (const Record &record : records) {
        const Data &data = record.persistentBackingData();
        if (data->m_primaryKey != 0 && !data->m_inserted)
            identifiers.append(PersistentIdentifier{m_container->storeIdentifier(), entity.name(), data->m_primaryKey});
    }
    return identifiers;
}

Record ModelContext::model(const EntitySchema &entity, const PersistentIdentifier &identifier)
{
    if (identifier.storeIdentifier != m_container->storeIdentifier() || identifier.entityName != entity.name())
        return Record();
    Data data = resolveKey(entity, identifier.primaryKey);
    if (!data || data->m_context != this)
        return Record();
    return Record(data);
}

// ---------------------------------------------------------------------------------------------
// Saving

void ModelContext::writePending(QList<Data> &assignedKeys)
{
    // Keys for the new rows, taken inside the write transaction.
    QHash<const EntitySchema *, qint64> nextKey;
    for (const Data &data : m_pending) {
        if (!data->m_inserted || data->m_deleted)
            continue;
        const EntitySchema &entity = data->entity();
        auto found = nextKey.find(&entity);
        if (found == nextKey.end()) {
            SqliteStatement &statement = m_connection->prepare(u"SELECT COALESCE(MAX(Z_PK), 0) FROM "_s + entity.tableName());
            StatementUse use(statement);
            statement.step();
            found = nextKey.insert(&entity, statement.key(0));
        }
        data->m_primaryKey = ++*found;
        assignedKeys.append(data);
    }

    auto keyOf = [](const BackingData::RelationSlot &slot) -> qint64 {
        if (!slot.resolved)
            return slot.targetKey;
        return slot.target ? slot.target->m_primaryKey : 0;
    };
    auto bindStored = [&keyOf](SqliteStatement &statement, int at, const Data &data, int property) {
        const EntitySchema &entity = data->entity();
        const PropertyMetadata &metadata = entity.property(property);
        if (metadata.isToOne())
            statement.bindKey(at, keyOf(data->m_relations[size_t(entity.relationshipSlot(property))]));
        else
            statement.bind(at, data->m_values[size_t(property)], metadata.type);
    };

    // New rows.
    QHash<const EntitySchema *, SqliteStatement *> insertStatements;
    for (const Data &data : m_pending) {
        if (!data->m_inserted || data->m_deleted)
            continue;
        const EntitySchema &entity = data->entity();
        SqliteStatement *&cached = insertStatements[&entity];
        if (!cached) {
            QString columns = u"Z_PK"_s;
            QString values = u"?1"_s;
            int count = 1;
            for (int i = 0; i < entity.propertyCount(); ++i) {
                if (!isStored(entity.property(i)))
                    continue;
                columns += u", "_s + entity.columnName(i);
                values += u", ?%1"_s.arg(++count);
            }
            cached = &m_connection->prepare(u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(entity.tableName(), columns, values));
        }
        SqliteStatement &statement = *cached;
        StatementUse use(statement);
        statement.bindKey(1, data->m_primaryKey);
        int at = 1;
        for (int i = 0; i < entity.propertyCount(); ++i) {
            if (isStored(entity.property(i)))
                bindStored(statement, ++at, data, i);
        }
        statement.step();
    }

    // Changed rows.
    for (const Data &data : m_pending) {
        if (data->m_inserted || data->m_deleted || data->m_dirty == 0)
            continue;
        const EntitySchema &entity = data->entity();
        QString assignments;
        std::vector<int> properties;
        for (int i = 0; i < entity.propertyCount(); ++i) {
            if (!data->isDirty(i) || !isStored(entity.property(i)))
                continue;
            properties.push_back(i);
            if (!assignments.isEmpty())
                assignments += u", "_s;
            assignments += u"%1 = ?%2"_s.arg(entity.columnName(i)).arg(properties.size());
        }
        if (properties.empty())
            continue;
        SqliteStatement &statement = m_connection->prepare(
            u"UPDATE %1 SET %2 WHERE Z_PK = ?%3"_s.arg(entity.tableName(), assignments).arg(properties.size() + 1));
        StatementUse use(statement);
        int at = 0;
        for (int property : properties)
            bindStored(statement, ++at, data, property);
        statement.bindKey(++at, data->m_primaryKey);
        statement.step();
    }

    // Join rows, written from the side that owns them.
    for (const Data &data : m_pending) {
        if (data->m_deleted)
            continue;
        const EntitySchema &entity = data->entity();
        for (int i = 0; i < entity.propertyCount(); ++i) {
            if (!entity.property(i).isToMany())
                continue;
            const RelationshipStorage &storage = entity.relationship(i);
            if (storage.kind != RelationshipStorage::Kind::JoinTable || !storage.ownsJoinRows)
                continue;
            if (!data->m_inserted && !data->isDirty(i))
                continue;
            if (!data->m_inserted) {
                SqliteStatement &clear = m_connection->prepare(u"DELETE FROM %1 WHERE ZOWNER = ?1"_s.arg(storage.joinTable));
                StatementUse use(clear);
                clear.bindKey(1, data->m_primaryKey);
                clear.step();
            }
            SqliteStatement &add =
                m_connection->prepare(u"INSERT OR IGNORE INTO %1 (ZOWNER, ZMEMBER) VALUES (?1, ?2)"_s.arg(storage.joinTable));
            for (const Data &member : data->m_relations[size_t(entity.relationshipSlot(i))].members) {
                if (member->m_primaryKey == 0 || member->m_deleted || member->m_context != this)
                    continue;
                StatementUse use(add);
                add.bindKey(1, data->m_primaryKey);
                add.bindKey(2, member->m_primaryKey);
                add.step();
            }
        }
    }

    // Deleted rows, with their join rows.
    const Schema &schema = m_container->schema();
    for (const Data &data : m_pending) {
        if (!data->m_deleted || data->m_inserted || data->m_primaryKey == 0)
            continue;
        const EntitySchema &entity = data->entity();
        {
            SqliteStatement &statement = m_connection->prepare(u"DELETE FROM %1 WHERE Z_PK = ?1"_s.arg(entity.tableName()));
            StatementUse use(statement);
            statement.bindKey(1, data->m_primaryKey);
            statement.step();
        }
        for (EntitySchemaAccessor accessor : schema.entities) {
            const EntitySchema &owner = accessor();
            for (int i = 0; i < owner.propertyCount(); ++i) {
                if (!owner.property(i).isToMany())
                    continue;
                const RelationshipStorage &storage = owner.relationship(i);
                if (storage.kind != RelationshipStorage::Kind::JoinTable || !storage.ownsJoinRows)
                    continue;
                QString column;
                if (&owner == &entity)
                    column = u"ZOWNER"_s;
                if (storage.target == &entity) {
                    SqliteStatement &statement =
                        m_connection->prepare(u"DELETE FROM %1 WHERE ZMEMBER = ?1"_s.arg(storage.joinTable));
                    StatementUse use(statement);
                    statement.bindKey(1, data->m_primaryKey);
                    statement.step();
                }
                if (!column.isEmpty()) {
                    SqliteStatement &statement =
                        m_connection->prepare(u"DELETE FROM %1 WHERE ZOWNER = ?1"_s.arg(storage.joinTable));
                    StatementUse use(statement);
                    statement.bindKey(1, data->m_primaryKey);
                    statement.step();
                }
            }
        }
    }
}

void ModelContext::save()
{
    if (m_pending.empty())
        return;
    QList<Data> assignedKeys;
    try {
        m_connection->execute(u"BEGIN IMMEDIATE"_s);
    } catch (const SqliteFailure &failure) {
        fail(failure.code, failure.message, StoreError::Operation::Save);
    }
    try {
        writePending(assignedKeys);
        m_connection->execute(u"COMMIT"_s);
    } catch (const SqliteFailure &failure) {
        if (!sqlite3_get_autocommit(m_connection->handle())) {
            try {
                m_connection->execute(u"ROLLBACK"_s);
            } catch (const SqliteFailure &) {
            }
        }
        for (const Data &data : assignedKeys)
            data->m_primaryKey = 0;
        fail(failure.code, failure.message, StoreError::Operation::Save);
    }

    // Committed: the context takes the saved state.
    const QString &store = m_container->storeIdentifier();
    QList<PersistentIdentifier> inserted, updated, deleted;
    SaveNotice notice;
    notice.storeIdentifier = store;
    notice.source = this;
    std::vector<Data> pending;
    pending.swap(m_pending);
    for (const Data &data : pending) {
        data->m_pending = false;
        const EntitySchema &entity = data->entity();
        auto &map = m_registered[size_t(entityIndex(entity))];
        if (data->m_inserted && data->m_deleted) {
            data->m_context = nullptr;
            data->m_inserted = false;
        } else if (data->m_deleted) {
            deleted.append(PersistentIdentifier{store, entity.name(), data->m_primaryKey});
            map.remove(data->m_primaryKey);
            data->m_context = nullptr;
            for (auto &slot : data->m_relations) {
                slot.target.reset();
                slotReset(slot);
            }
        } else if (data->m_inserted) {
            inserted.append(PersistentIdentifier{store, entity.name(), data->m_primaryKey});
            map.insert(data->m_primaryKey, data);
            data->m_inserted = false;
        } else if (data->m_dirty != 0) {
            PersistentIdentifier identifier{store, entity.name(), data->m_primaryKey};
            updated.append(identifier);
            notice.changedProperties.insert(identifier, data->m_dirty);
        }
        data->m_dirty = 0;
    }
    for (const Data &data : pending) {
        if (data->m_context == this)
            settle(data);
    }
    if (!inserted.isEmpty())
        notice.userInfo.insert(NotificationKey::insertedIdentifiers, QVariant::fromValue(inserted));
    if (!updated.isEmpty())
        notice.userInfo.insert(NotificationKey::updatedIdentifiers, QVariant::fromValue(updated));
    if (!deleted.isEmpty())
        notice.userInfo.insert(NotificationKey::deletedIdentifiers, QVariant::fromValue(deleted));
    if (notice.userInfo.isEmpty())
        return;
    Q_EMIT didSave(notice);
    m_container->broadcast(notice, this);
}

void ModelContext::refault(const Data &data, quint64 properties)
{
    const EntitySchema &entity = data->entity();
    for (int i = 0; i < entity.propertyCount(); ++i) {
        if (!(properties & bit(i)))
            continue;
        bool observed = observation::isObserved(*data, i);
        if (observed)
            observation::willChange(data, i);
        data->m_loaded &= ~bit(i);
        data->m_dirty &= ~bit(i);
        if (entity.property(i).isRelationship()) {
            auto &slot = data->m_relations[size_t(entity.relationshipSlot(i))];
            slot.target.reset();
            slotReset(slot);
            slot.resolved = false;
            slot.targetKey = 0;
        }
        if (observed)
            observation::didChange(data, i);
    }
}

void ModelContext::rollback()
{
    std::vector<Data> pending;
    pending.swap(m_pending);
    for (const Data &data : pending) {
        data->m_pending = false;
        data->m_deleted = false;
        if (data->m_inserted) {
            data->m_inserted = false;
            data->m_context = nullptr;
            data->m_dirty = 0;
            continue;
        }
        refault(data, data->m_dirty);
    }
}

void ModelContext::merge(const SaveNotice &notice)
{
    if (notice.storeIdentifier != m_container->storeIdentifier() || notice.source == this)
        return;
    const Schema &schema = m_container->schema();
    for (const PersistentIdentifier &identifier : notice.identifiers(NotificationKey::deletedIdentifiers)) {
        const EntitySchema *entity = schema.entity(identifier.entityName);
        if (!entity)
            continue;
        Data data = registered(*entity, identifier.primaryKey);
        if (!data)
            continue;
        m_registered[size_t(entityIndex(*entity))].remove(identifier.primaryKey);
        if (data->m_pending) {
            std::erase(m_pending, data);
            data->m_pending = false;
        }
        std::vector<int> observed;
        for (int i = 0; i < entity->propertyCount(); ++i) {
            if (observation::isObserved(*data, i))
                observed.push_back(i);
        }
        for (int i : observed)
            observation::willChange(data, i);
        data->m_context = nullptr;
        data->m_deleted = false;
        data->m_dirty = 0;
        for (int i : observed)
            observation::didChange(data, i);
    }
    for (auto it = notice.changedProperties.constBegin(); it != notice.changedProperties.constEnd(); ++it) {
        const EntitySchema *entity = schema.entity(it.key().entityName);
        if (!entity)
            continue;
        Data data = registered(*entity, it.key().primaryKey);
        if (!data)
            continue;
        refault(data, it.value() & ~data->m_dirty);
    }
}

} // namespace sayloom

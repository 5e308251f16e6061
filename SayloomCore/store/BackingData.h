#pragma once

#include "Schema.h"
#include "Value.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace sayloom {

class ModelContext;
class Observer;
class BackingData;

namespace observation {
bool isObserved(const BackingData &data, int property);
void willChange(const std::shared_ptr<BackingData> &data, int property);
void didChange(const std::shared_ptr<BackingData> &data, int property);
} // namespace observation

// The container of one record's property values: the record itself holds nothing else. A new
// record's backing data is detached (no context); the store adopts it on insertion, and a fetch
// materialises stored rows into backing data registered in the fetching context.
//
// Only the store touches the fields; records read and write through `Record`.
class BackingData {
public:
    // `materialised`: values are left unloaded, to be filled from a stored row.
    explicit BackingData(const EntitySchema &entity, bool materialised = false);
    ~BackingData();
    BackingData(const BackingData &) = delete;
    BackingData &operator=(const BackingData &) = delete;

    const EntitySchema &entity() const { return *m_entity; }

    // One relationship of the record.
    struct RelationSlot {
        std::shared_ptr<BackingData> target;                 // to-one: the target when resolved
        qint64 targetKey = 0;                                // to-one: stored key, until resolved
        bool resolved = true;                                // to-one: `target` is valid
        std::vector<std::shared_ptr<BackingData>> members;   // to-many, in no particular order
        // Positions of the members, built for long lists so that moving one line of a long
        // transcript does not scan the whole list; empty when not built.
        std::unordered_map<const BackingData *, size_t> positions;
    };

    // Observers of this record's properties (allocated when first observed).
    struct Registrar {
        std::vector<std::pair<int, Observer *>> entries;
    };

private:
    friend class ModelContext;
    friend class Record;
    friend class ModelContainer;
    friend class Observer;
    friend bool observation::isObserved(const BackingData &, int);
    friend void observation::willChange(const std::shared_ptr<BackingData> &, int);
    friend void observation::didChange(const std::shared_ptr<BackingData> &, int);

    bool isLoaded(int property) const { return m_loaded & (quint64(1) << property); }
    bool isDirty(int property) const { return m_dirty & (quint64(1) << property); }

    const EntitySchema *m_entity;
    ModelContext *m_context = nullptr;     // set while the record is live
    qint64 m_primaryKey = 0;               // the row's key once saved
    quint64 m_loaded = ~quint64(0);        // properties whose value is in memory
    quint64 m_dirty = 0;                   // properties changed since the last save
    bool m_inserted = false;               // inserted and not yet saved
    bool m_deleted = false;                // deleted and not yet saved
    bool m_pending = false;                // listed in the context's pending changes
    std::vector<Value> m_values;
    std::vector<RelationSlot> m_relations;
    std::unique_ptr<Registrar> m_registrar;
};

} // namespace sayloom

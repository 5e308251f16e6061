#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

namespace sayloom {

// The stored identity of a saved record: its entity name and its row key in one store.
struct PersistentIdentifier {
    QString storeIdentifier;
    QString entityName;
    qint64 primaryKey = 0;

    bool operator==(const PersistentIdentifier &) const = default;
};

inline size_t qHash(const PersistentIdentifier &id, size_t seed = 0)
{
    return qHashMulti(seed, id.storeIdentifier, id.entityName, id.primaryKey);
}

} // namespace sayloom

Q_DECLARE_METATYPE(sayloom::PersistentIdentifier)

#pragma once

#include "PersistentIdentifier.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace sayloom {

// Keys of a did-save notice's user information. Each present key holds a
// `QList<PersistentIdentifier>` (a `QSet` is read the same way by `SaveSignal`).
namespace NotificationKey {
inline const QString insertedIdentifiers = QStringLiteral("inserted");
inline const QString updatedIdentifiers = QStringLiteral("updated");
inline const QString deletedIdentifiers = QStringLiteral("deleted");
inline const QString invalidatedAllIdentifiers = QStringLiteral("invalidatedAll");
} // namespace NotificationKey

// What one successful save wrote: raised by the saving context right after it committed, and by
// the container for every context's save on the container's thread.
struct SaveNotice {
    QVariantMap userInfo;
    QString storeIdentifier;
    // For each updated record, the properties it changed (bit i = property i); used by other
    // contexts to refresh exactly those values.
    QHash<PersistentIdentifier, quint64> changedProperties;
    const void *source = nullptr;   // the saving context

    QList<PersistentIdentifier> identifiers(const QString &key) const
    {
        return userInfo.value(key).value<QList<PersistentIdentifier>>();
    }
};

} // namespace sayloom

Q_DECLARE_METATYPE(sayloom::SaveNotice)

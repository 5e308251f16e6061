#include "SaveSignal.h"

namespace sayloom::SaveSignal {

std::optional<Summary> summary(const std::optional<QVariantMap> &userInfo)
{
    if (!userInfo)
        return std::nullopt;
    if (userInfo->contains(NotificationKey::invalidatedAllIdentifiers))
        return std::nullopt;
    Summary result;
    for (const QString *key : {&NotificationKey::insertedIdentifiers, &NotificationKey::updatedIdentifiers,
                               &NotificationKey::deletedIdentifiers}) {
        auto found = userInfo->constFind(*key);
        if (found == userInfo->constEnd())
            continue;
        QList<PersistentIdentifier> identifiers;
        if (found->metaType() == QMetaType::fromType<QList<PersistentIdentifier>>())
            identifiers = found->value<QList<PersistentIdentifier>>();
        else if (found->metaType() == QMetaType::fromType<QSet<PersistentIdentifier>>())
            identifiers = found->value<QSet<PersistentIdentifier>>().values();
        else
            return std::nullopt;
        bool isDeleted = key == &NotificationKey::deletedIdentifiers;
        for (const PersistentIdentifier &identifier : identifiers) {
            result.touched.insert(identifier.entityName);
            if (isDeleted)
                result.deleted.insert(identifier.entityName);
        }
    }
    if (result.touched.isEmpty())
        return std::nullopt;
    return result;
}

bool touches(const QString &entityName, const std::optional<Summary> &summary)
{
    return !summary || summary->touched.contains(entityName);
}

bool deletes(const QString &entityName, const std::optional<Summary> &summary)
{
    return !summary || summary->deleted.contains(entityName);
}

} // namespace sayloom::SaveSignal

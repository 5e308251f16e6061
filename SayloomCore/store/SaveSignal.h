#pragma once

#include "SaveNotice.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace sayloom {

// Turns a did-save notice into the entity names it touched, for observers that drop caches
// when certain record types change. When the summary cannot be made, every question answers yes.
namespace SaveSignal {

struct Summary {
    QSet<QString> touched;   // entity names of every inserted, updated or deleted record
    QSet<QString> deleted;   // entity names of every deleted record
};

std::optional<Summary> summary(const std::optional<QVariantMap> &userInfo);
bool touches(const QString &entityName, const std::optional<Summary> &summary);
bool deletes(const QString &entityName, const std::optional<Summary> &summary);

} // namespace SaveSignal

} // namespace sayloom

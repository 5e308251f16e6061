#include "health/AuditDismissalStore.h"

#include "settings/SettingsStore.h"

#include <QStringList>

#include <algorithm>
#include <mutex>

namespace sayloom {
namespace {

// One change at a time in the whole process: two read-modify-writes that overlap (a writer off
// the main thread) would otherwise lose one of the two changes.
std::mutex changeLock;

void write(SettingsStore &defaults, const QSet<QString> &keys)
{
    QStringList list(keys.cbegin(), keys.cend());
    std::sort(list.begin(), list.end());
    defaults.setStringList(AuditDismissalStore::key, list);
}

} // namespace

QSet<QString> AuditDismissalStore::dismissed() const
{
    const std::optional<QStringList> stored = defaults.stringList(key);
    if (!stored)
        return {};
    return QSet<QString>(stored->cbegin(), stored->cend());
}

bool AuditDismissalStore::isDismissed(const QString &finding) const
{
    return dismissed().contains(finding);
}

void AuditDismissalStore::dismiss(const QString &finding) const
{
    const std::lock_guard locked(changeLock);
    QSet<QString> keys = dismissed();
    if (keys.contains(finding))
        return;
    keys.insert(finding);
    write(defaults, keys);
}

void AuditDismissalStore::restore(const QString &finding) const
{
    const std::lock_guard locked(changeLock);
    QSet<QString> keys = dismissed();
    if (!keys.remove(finding))
        return;
    write(defaults, keys);
}

} // namespace sayloom

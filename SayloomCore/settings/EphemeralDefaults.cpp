#include "settings/EphemeralDefaults.h"

namespace sayloom {

EphemeralDefaults::EphemeralDefaults(QObject *parent) : SettingsStore(parent) {}

QVariant EphemeralDefaults::object(const QString &key) const
{
    std::lock_guard guard(m_lock);
    auto stored = m_storage.constFind(key);
    if (stored != m_storage.constEnd())
        return *stored;
    return m_registered.value(key);
}

void EphemeralDefaults::storeObject(const QString &key, const QVariant &value)
{
    std::lock_guard guard(m_lock);
    m_storage.insert(key, value);
}

void EphemeralDefaults::removeObject(const QString &key)
{
    {
        std::lock_guard guard(m_lock);
        m_storage.remove(key);
    }
    Q_EMIT changed();
}

void EphemeralDefaults::registerDefaults(const QVariantMap &defaults)
{
    const QVariantMap kept = normalizedValues(defaults);
    std::lock_guard guard(m_lock);
    m_registered.insert(kept);
}

QVariantMap EphemeralDefaults::dictionaryRepresentation() const
{
    std::lock_guard guard(m_lock);
    QVariantMap all = m_registered;
    all.insert(m_storage);
    return all;
}

QVariantMap EphemeralDefaults::persistentDomain() const
{
    std::lock_guard guard(m_lock);
    return m_storage;
}

void EphemeralDefaults::setPersistentDomain(const QVariantMap &values)
{
    const QVariantMap kept = normalizedValues(values);
    std::lock_guard guard(m_lock);
    m_storage = kept;
}

void EphemeralDefaults::removePersistentDomain()
{
    std::lock_guard guard(m_lock);
    m_storage.clear();
}

} // namespace sayloom

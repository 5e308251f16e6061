#include "LaunchSettings.h"

#include "settings/AppSettings.h"

namespace sayloom {

std::optional<QVariant> AppSettingsDefaults::object(const QString &key) const
{
    QVariant value = m_store.object(key);
    if (!value.isValid())
        return std::nullopt;
    return value;
}

void AppSettingsDefaults::setObject(const QString &key, const QVariant &value)
{
    m_store.setObject(key, value);
}

void AppSettingsDefaults::removeObject(const QString &key)
{
    m_store.removeObject(key);
}

QStringList AppSettingsDefaults::keys() const
{
    return m_store.dictionaryRepresentation().keys();
}

LaunchSettings LaunchSettings::current()
{
    const auto location = AppSettings::StorageLocation::current();
    LaunchSettings settings;
    settings.singleInstanceGuard = AppSettings::singleInstanceGuard();
    settings.recordingsRoot = location.recordingsRoot;
    settings.storeFiles = {location.storeURL, AppSettings::StorageLocation::legacyStoreURL()};
    settings.defaults = std::make_shared<AppSettingsDefaults>(AppSettings::store());
    return settings;
}

} // namespace sayloom

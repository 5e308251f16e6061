#pragma once

#include "settings/SettingsStore.h"

#include <mutex>

namespace sayloom {

// A settings store that lives only in memory: empty at creation, never written to disk, gone
// with the object. Isolated runs use it in place of the user's settings, and tests create their
// own to start from the defaults of every key.
class EphemeralDefaults final : public SettingsStore {
    Q_OBJECT

public:
    explicit EphemeralDefaults(QObject *parent = nullptr);

    QVariant object(const QString &key) const override;
    void removeObject(const QString &key) override;
    void registerDefaults(const QVariantMap &defaults) override;
    QVariantMap dictionaryRepresentation() const override;
    QVariantMap persistentDomain() const override;
    void setPersistentDomain(const QVariantMap &values) override;
    void removePersistentDomain() override;

protected:
    void storeObject(const QString &key, const QVariant &value) override;

private:
    mutable std::mutex m_lock;
    QVariantMap m_storage;
    QVariantMap m_registered;
};

} // namespace sayloom

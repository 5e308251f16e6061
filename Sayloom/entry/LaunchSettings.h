#pragma once

#include "FirstRunDefaults.h"

#include <QString>

#include <memory>

namespace sayloom {

class SettingsStore;

// The settings store of the program as the first-run seeding sees it.
class AppSettingsDefaults : public DefaultsStore {
public:
    explicit AppSettingsDefaults(SettingsStore &store) : m_store(store) {}
    std::optional<QVariant> object(const QString &key) const override;
    void setObject(const QString &key, const QVariant &value) override;
    void removeObject(const QString &key) override;
    // Every key visible through the store: stored, registered and given on the command line.
    QStringList keys() const override;

private:
    SettingsStore &m_store;
};

// What the graphical launch reads of the settings: the single-instance switch, the data folder's
// files and the settings store for the first-run seeding.
struct LaunchSettings {
    bool singleInstanceGuard = true;
    QString recordingsRoot;
    StoreFileLocations storeFiles;
    std::shared_ptr<DefaultsStore> defaults;

    static LaunchSettings current();
};

} // namespace sayloom

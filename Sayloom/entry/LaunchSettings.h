#pragma once

#include "FirstRunDefaults.h"

#include <QString>

namespace sayloom {

// What the graphical launch reads of the settings: the single-instance switch, the data folder's
// files and the settings store for the first-run seeding.
struct LaunchSettings {
    bool singleInstanceGuard = true;
    QString recordingsRoot;
    StoreFileLocations storeFiles;
    // The settings store; none while this build has no persistent settings store, and then the
    // first-run seeding does not run.
    DefaultsStore *defaults = nullptr;

    static LaunchSettings current();
};

} // namespace sayloom

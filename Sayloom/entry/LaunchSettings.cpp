#include "LaunchSettings.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace sayloom {

LaunchSettings LaunchSettings::current()
{
    // The standard data folder, $XDG_DATA_HOME/Sayloom, until the settings can point elsewhere.
    const QDir applicationSupport(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    const QDir dataFolder(applicationSupport.filePath(u"Sayloom"_s));
    LaunchSettings settings;
    settings.recordingsRoot = dataFolder.filePath(u"Recordings"_s);
    settings.storeFiles.storeFile = dataFolder.filePath(u"default.store"_s);
    settings.storeFiles.legacyStoreFile = applicationSupport.filePath(u"default.store"_s);
    return settings;
}

} // namespace sayloom

#include "protocol/BrowserBridge.h"

#include "settings/AppSettings.h"

#include <QDir>

namespace sayloom::BrowserBridge {

QString defaultDataDir()
{
    return AppSettings::runtimeDirectory();
}

QString socketPath(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("browser.sock"));
}

QString lockPath(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("browser.lock"));
}

} // namespace sayloom::BrowserBridge

#include "ModelSettings.h"

#include <QDir>
#include <QtGlobal>

#include <mutex>

namespace sayloom {
namespace {

std::mutex g_mutex;
ModelSettings::Provider g_provider;

} // namespace

QString ModelSettings::standardModelsRoot()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QStringLiteral("/Sayloom/Models"));
}

ModelSettings ModelSettings::current()
{
    Provider provider;
    {
        std::lock_guard lock(g_mutex);
        provider = g_provider;
    }
    if (provider)
        return provider();
    ModelSettings settings;
    settings.modelsRoot = standardModelsRoot();
    return settings;
}

ModelSettings::Provider ModelSettings::installProvider(Provider provider)
{
    std::lock_guard lock(g_mutex);
    Provider previous = std::move(g_provider);
    g_provider = std::move(provider);
    return previous;
}

} // namespace sayloom

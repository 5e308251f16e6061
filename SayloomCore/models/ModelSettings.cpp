#include "ModelSettings.h"

#include "foundation/Log.h"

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
    return QDir::cleanPath(AppSettings::applicationSupportDirectory() + QStringLiteral("/Sayloom/Models"));
}

ModelSettings ModelSettings::fromAppSettings()
{
    ModelSettings settings;
    settings.parakeetEngine = AppSettings::transcriptionEngine() == TranscriptionEngine::parakeet;
    settings.parakeetModel = AppSettings::parakeetModel();
    try {
        settings.whisperModel = AppSettings::whisperModel();
    } catch (const Error &error) {
        // A refused identifier never names a folder: the default model stands in, and the log
        // says why.
        Log::write(u"ModelSettings", error.message());
        settings.whisperModel = defaultWhisperModel;
    }
    settings.autoDownloadModel = AppSettings::autoDownloadModel();
    settings.modelMirrorEnabled = AppSettings::modelMirrorEnabled();
    settings.modelMirrorBase = AppSettings::modelMirrorBase();
    settings.modelsRoot = standardModelsRoot();
    return settings;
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
    return fromAppSettings();
}

ModelSettings::Provider ModelSettings::installProvider(Provider provider)
{
    std::lock_guard lock(g_mutex);
    Provider previous = std::move(g_provider);
    g_provider = std::move(provider);
    return previous;
}

} // namespace sayloom

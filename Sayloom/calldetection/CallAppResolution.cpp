#include "calldetection/CallAppResolution.h"

namespace sayloom::CallApps {

std::optional<CallApp> resolveSingle(const std::set<QString> &keys, const CallAppResolver &resolve)
{
    if (!resolve)
        return std::nullopt;
    std::optional<CallApp> found;
    for (const QString &key : keys) {
        const std::optional<CallApp> app = resolve(key);
        if (!app)
            continue;
        if (found && !(found->name == app->name && found->bundleID == app->bundleID))
            return std::nullopt;
        found = app;
    }
    return found;
}

std::optional<QString> holderBundleID(const QString &key, const CallAppResolver &resolve)
{
    const std::optional<CallApp> app = resolve ? resolve(key) : std::nullopt;
    if (!app)
        return std::nullopt;
    return app->bundleID.value_or(key);
}

} // namespace sayloom::CallApps

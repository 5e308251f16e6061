#pragma once

#include "capture/SystemCaptureScope.h"

#include <optional>
#include <set>

namespace sayloom::CallApps {

// Resolves each holder key on its own; the application only when every key that resolves names
// the same one (keys that resolve to nothing are passed over), none otherwise.
std::optional<CallApp> resolveSingle(const std::set<QString> &keys, const CallAppResolver &resolve);

// The identity of the application behind one holder key: its bundle identifier, the key itself
// when the application has none, none when no application is found.
std::optional<QString> holderBundleID(const QString &key, const CallAppResolver &resolve);

} // namespace sayloom::CallApps

#pragma once

#include <QString>

namespace sayloom {

// Accept speaking hints from the browser extension; off when absent.
inline const QString browserSignalsKey = QStringLiteral("sayloom.browserSignals");

// Applies "sayloom.browserSignals": off stops the shared browser-signal listener; on starts it and
// then rewrites the browsers' host manifests that point at an older place of the host program.
// On the main thread, at launch and whenever the setting changes; reports nothing.
void applyBrowserSignalsSetting();

} // namespace sayloom

#include "callsignals/BrowserSignalsSetting.h"

#include "callsignals/BrowserSignalListener.h"
#include "callsignals/NativeHostInstaller.h"
#include "settings/AppSettings.h"

namespace sayloom {

void applyBrowserSignalsSetting()
{
    BrowserSignalListener &listener = BrowserSignalListener::shared();
    if (!AppSettings::plainFlag(browserSignalsKey)) {
        listener.stop();
        return;
    }
    listener.start();
    NativeHostInstaller::refreshStaleManifests(NativeHostInstaller::configDirectory(),
                                               NativeHostInstaller::hostProgramPath(),
                                               NativeHostInstaller::bundleProblem());
}

} // namespace sayloom

#include "capture/CaptureSettings.h"

#include "settings/AppSettings.h"

namespace sayloom {

CaptureSettings CaptureSettings::fromAppSettings()
{
    CaptureSettings settings;
    settings.keepDisplayAwake = AppSettings::keepDisplayAwake();
    settings.fragmentedSystemTrack = AppSettings::fragmentedSystemTrack();
    settings.rearmSystemCapture = AppSettings::rearmSystemCapture();
    settings.rearmSystemCaptureOnSilence = AppSettings::rearmSystemCaptureOnSilence();
    return settings;
}

} // namespace sayloom

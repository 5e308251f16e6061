#pragma once

#include <QString>

namespace sayloom {

// The settings the capture reads at each start; the application passes them in from its settings
// store ("sayloom.recording.*").
struct CaptureSettings {
    bool keepDisplayAwake = true;             // "sayloom.recording.keepDisplayAwake"
    bool fragmentedSystemTrack = true;        // "sayloom.recording.fragmentedSystemTrack"
    bool rearmSystemCapture = true;           // "sayloom.recording.rearmSystemCapture"
    bool rearmSystemCaptureOnSilence = true;  // "sayloom.recording.rearmSystemCaptureOnSilence"
    QString microphoneSource;                 // a chosen source name; empty = the server's default

    // The values in force in the application's settings.
    static CaptureSettings fromAppSettings();
};

} // namespace sayloom

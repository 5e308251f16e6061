#pragma once

#include <QString>

#include <optional>

namespace sayloom {

enum class PermissionState { granted, denied, notDetermined };

// What a recording needs from the desktop, read as three states:
// - the microphone: the sound server answers and has a source that is not a monitor of an output;
// - screen recording, which only serves screenshots of the call window: always there on X11; on
//   Wayland, there once one interactive Screenshot request of the desktop portal was granted
//   (kept under "sayloom.permissions.screenRecordingGranted"); a request asked and not granted
//   reads as refused;
// - reading the call window: the accessibility bus is switched on (AT-SPI's IsEnabled).
namespace PermissionStates {

inline const QString screenRecordingRequestedKey = QStringLiteral("sayloom.permissions.screenRecordingRequested");
inline const QString screenRecordingGrantedKey = QStringLiteral("sayloom.permissions.screenRecordingGranted");

enum class DisplayServer { x11, wayland, other };

// The desktop's answers at one moment.
struct Reading {
    bool soundServerReachable = false;
    bool hasMicrophoneSource = false;
    DisplayServer displayServer = DisplayServer::other;
    // The accessibility bus's IsEnabled; none when it could not be read.
    std::optional<bool> accessibilityEnabled;
};

PermissionState microphone(const Reading &reading);
// Whether screenshots of the call window can be taken without asking now.
bool screenCaptureAllowed(const Reading &reading, bool grantedKey);
// `requested`: "sayloom.permissions.screenRecordingRequested" as read after the refresh wrote it.
PermissionState screenRecording(bool allowed, bool requested);
PermissionState callWindowReading(const Reading &reading);

// The badge of a state: its label and the theme icon drawn in the state's colour.
QString badgeLabel(PermissionState state);
QString badgeIconName(PermissionState state);

} // namespace PermissionStates

} // namespace sayloom

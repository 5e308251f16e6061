#include "settingswindow/PermissionStates.h"

namespace sayloom::PermissionStates {

PermissionState microphone(const Reading &reading)
{
    return reading.soundServerReachable && reading.hasMicrophoneSource ? PermissionState::granted
                                                                       : PermissionState::denied;
}

bool screenCaptureAllowed(const Reading &reading, bool grantedKey)
{
    switch (reading.displayServer) {
    case DisplayServer::x11:
        return true;
    case DisplayServer::wayland:
        return grantedKey;
    case DisplayServer::other:
        return false;
    }
    return false;
}

PermissionState screenRecording(bool allowed, bool requested)
{
    if (allowed)
        return PermissionState::granted;
    return requested ? PermissionState::denied : PermissionState::notDetermined;
}

PermissionState callWindowReading(const Reading &reading)
{
    if (!reading.accessibilityEnabled)
        return PermissionState::denied;
    return *reading.accessibilityEnabled ? PermissionState::granted : PermissionState::notDetermined;
}

QString badgeLabel(PermissionState state)
{
    switch (state) {
    case PermissionState::granted:
        return QStringLiteral("Доступ выдан");
    case PermissionState::denied:
        return QStringLiteral("Доступа нет");
    case PermissionState::notDetermined:
        return QStringLiteral("Не запрошено");
    }
    return {};
}

QString badgeIconName(PermissionState state)
{
    switch (state) {
    case PermissionState::granted:
        return QStringLiteral("emblem-ok");
    case PermissionState::denied:
        return QStringLiteral("dialog-error");
    case PermissionState::notDetermined:
        return QStringLiteral("content-loading");
    }
    return {};
}

} // namespace sayloom::PermissionStates

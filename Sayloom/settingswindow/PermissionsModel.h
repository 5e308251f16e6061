#pragma once

#include "settingswindow/PermissionStates.h"

#include <QObject>

#include <functional>

namespace sayloom {

// The three things a recording asks of the desktop, read as states: the microphone, screenshots
// of the call window and reading the call window. Each view that shows them owns an instance;
// instances share only the settings keys. Main thread.
class PermissionsModel : public QObject {
    Q_OBJECT
public:
    struct Probe {
        // The desktop's answers now.
        std::function<PermissionStates::Reading()> read;
        // One interactive screenshot request; `done` gets whether it was granted.
        std::function<void(std::function<void(bool granted)> done)> requestScreenshot;
        // Switches the accessibility bus on; whether it worked.
        std::function<bool()> enableAccessibility;
        // Starts the desktop's sound settings; whether one was found.
        std::function<bool()> openSoundSettings;
    };
    // The sound server, the display server, the accessibility bus and the screenshot portal.
    static Probe desktopProbe();

    explicit PermissionsModel(Probe probe = desktopProbe(), QObject *parent = nullptr);

    PermissionState microphone() const { return m_microphone; }
    PermissionState screenRecording() const { return m_screenRecording; }
    PermissionState callWindowReading() const { return m_callWindowReading; }

    // Reads the desktop again and publishes all three states.
    void refresh();
    // Marks the request as made, asks once, keeps a granted answer and refreshes at once (and
    // again when the answer comes).
    void requestScreenRecording();
    void enableCallWindowReading();
    bool openMicrophoneSettings();

Q_SIGNALS:
    void changed();

private:
    Probe m_probe;
    PermissionState m_microphone = PermissionState::notDetermined;
    PermissionState m_screenRecording = PermissionState::notDetermined;
    PermissionState m_callWindowReading = PermissionState::notDetermined;
};

} // namespace sayloom

#include "settingswindow/PermissionStates.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::PermissionStates;
using State = PermissionState;

namespace {

TEST(PermissionStates, Microphone)
{
    struct Case {
        bool reachable;
        bool source;
        State state;
    };
    for (const Case &c : {Case{true, true, State::granted}, Case{true, false, State::denied},
                          Case{false, false, State::denied}, Case{false, true, State::denied}}) {
        Reading reading;
        reading.soundServerReachable = c.reachable;
        reading.hasMicrophoneSource = c.source;
        EXPECT_EQ(microphone(reading), c.state) << c.reachable << c.source;
    }
}

TEST(PermissionStates, ScreenRecordingByDisplayServerKeyAndRequest)
{
    struct Case {
        DisplayServer server;
        bool grantedKey;
        bool requested;
        State state;
    };
    const QList<Case> cases{
        {DisplayServer::x11, false, false, State::granted},
        {DisplayServer::wayland, false, false, State::notDetermined},
        {DisplayServer::wayland, false, true, State::denied},
        {DisplayServer::wayland, true, false, State::granted},
        {DisplayServer::wayland, true, true, State::granted},
        {DisplayServer::other, false, false, State::notDetermined},
        {DisplayServer::other, true, true, State::denied},
    };
    for (const Case &c : cases) {
        Reading reading;
        reading.displayServer = c.server;
        EXPECT_EQ(screenRecording(screenCaptureAllowed(reading, c.grantedKey), c.requested), c.state)
            << int(c.server) << c.grantedKey << c.requested;
    }
}

TEST(PermissionStates, CallWindowReadingAndBadges)
{
    Reading reading;
    EXPECT_EQ(callWindowReading(reading), State::denied);
    reading.accessibilityEnabled = false;
    EXPECT_EQ(callWindowReading(reading), State::notDetermined);
    reading.accessibilityEnabled = true;
    EXPECT_EQ(callWindowReading(reading), State::granted);
    EXPECT_EQ(badgeLabel(State::granted), QStringLiteral("Доступ выдан"));
    EXPECT_EQ(badgeLabel(State::denied), QStringLiteral("Доступа нет"));
    EXPECT_EQ(badgeLabel(State::notDetermined), QStringLiteral("Не запрошено"));
}

} // namespace

#include "SettingsTestSupport.h"
#include "TestSupport.h"

#include "ArchiveFixture.h"
#include "recognition/SpeakerStore.h"
#include "settings/AppSettings.h"
#include "settingswindow/LaunchAtLoginRow.h"
#include "settingswindow/OnboardingSheet.h"
#include "settingswindow/PermissionsPane.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using State = PermissionState;

namespace {

// The desktop's real answers, with the interactive screenshot request answered by the test: the
// portal's dialog needs a person at the screen, which the test environment has not.
PermissionsModel::Probe desktopWithScreenshotAnswer(std::optional<bool> answer, int *requests)
{
    PermissionsModel::Probe probe = PermissionsModel::desktopProbe();
    probe.requestScreenshot = [answer, requests](std::function<void(bool)> done) {
        ++*requests;
        if (answer)
            done(*answer);
    };
    // Starting the desktop sound settings would open a window on the test display.
    probe.openSoundSettings = [] { return false; };
    return probe;
}

PermissionsModel::Probe onWayland(PermissionsModel::Probe probe)
{
    auto read = probe.read;
    probe.read = [read] {
        PermissionStates::Reading reading = read();
        reading.displayServer = PermissionStates::DisplayServer::wayland;
        return reading;
    };
    return probe;
}

QPushButton *actionOf(QWidget &pane, const char *row)
{
    return pane.findChild<QWidget *>(QString::fromLatin1(row))->findChild<QPushButton *>(u"action"_s);
}

TEST(PermissionsPane, MicrophoneFollowsTheSoundServer)
{
    AppSettings::StoreOverride settings;
    int requests = 0;
    {
        PermissionsPane pane(desktopWithScreenshotAnswer(std::nullopt, &requests));
        EXPECT_EQ(pane.model().microphone(), State::granted);
        pane.resize(620, 420);
        pane.show();
        EXPECT_TRUE(actionOf(pane, "microphone")->isHidden());
        EXPECT_TRUE(keepSettingsScreenshot(pane, u"permissions"_s));
    }
    EnvironmentVariable nowhere("PULSE_SERVER", u"unix:/nonexistent/pulse/native"_s);
    PermissionsPane pane(desktopWithScreenshotAnswer(std::nullopt, &requests));
    pane.show();
    EXPECT_EQ(pane.model().microphone(), State::denied);
    EXPECT_FALSE(actionOf(pane, "microphone")->isHidden());
    EXPECT_EQ(actionOf(pane, "microphone")->text(), u"Открыть настройки"_s);
}

TEST(PermissionsPane, ScreenshotsOnWaylandAreAskedOnceAndAGrantIsKept)
{
    AppSettings::StoreOverride settings;
    int requests = 0;
    {
        PermissionsPane pane(onWayland(desktopWithScreenshotAnswer(std::nullopt, &requests)));
        pane.show();
        EXPECT_EQ(pane.model().screenRecording(), State::notDetermined);
        actionOf(pane, "screenRecording")->click();
        EXPECT_EQ(requests, 1);
        // Asked and not (yet) granted reads as refused at once.
        EXPECT_EQ(pane.model().screenRecording(), State::denied);
        EXPECT_TRUE(settings.store().boolValue(PermissionStates::screenRecordingRequestedKey));
    }
    PermissionsPane pane(onWayland(desktopWithScreenshotAnswer(true, &requests)));
    pane.show();
    actionOf(pane, "screenRecording")->click();
    EXPECT_EQ(pane.model().screenRecording(), State::granted);
    EXPECT_TRUE(actionOf(pane, "screenRecording")->isHidden());
    PermissionsModel another(onWayland(desktopWithScreenshotAnswer(std::nullopt, &requests)));
    EXPECT_EQ(another.screenRecording(), State::granted);
}

TEST(PermissionsPane, CallWindowReadingIsTheAccessibilityBusSwitch)
{
    AppSettings::StoreOverride settings;
    int requests = 0;
    PermissionsPane pane(desktopWithScreenshotAnswer(std::nullopt, &requests));
    pane.show();
    const State state = pane.model().callWindowReading();
    ASSERT_NE(state, State::denied) << "the test environment runs an accessibility bus";
    if (state == State::notDetermined) {
        EXPECT_EQ(actionOf(pane, "callWindowReading")->text(), u"Включить"_s);
        actionOf(pane, "callWindowReading")->click();
    }
    EXPECT_EQ(pane.model().callWindowReading(), State::granted);
    EXPECT_TRUE(actionOf(pane, "callWindowReading")->isHidden());
}

TEST(OnboardingSheet, StepsWriteTheirKeysAndTheHostKeepsANonBlankName)
{
    AppSettings::StoreOverride settings;
    QTemporaryDir config;
    EnvironmentVariable configHome("XDG_CONFIG_HOME", config.path());
    ArchiveFixture archive;
    Speaker owner = archive.speaker(u"Я"_s);
    owner.setIsLocalUser(true);
    archive.context().save();
    int requests = 0;

    QWidget host;
    host.resize(800, 600);
    host.show();
    OnboardingSheet *sheet =
        OnboardingSheet::presentIfNeeded(&host, archive.context(), desktopWithScreenshotAnswer(std::nullopt, &requests));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->leftButton()->text(), u"Пропустить настройку"_s);
    EXPECT_EQ(sheet->dots()->count(), 4);
    EXPECT_EQ(sheet->dots()->current(), 0);
    EXPECT_TRUE(keepSettingsScreenshot(*sheet, u"onboarding-name"_s));
    typeText(sheet->nameField(), u"  Анна "_s);
    pressKey(sheet->nameField(), Qt::Key_Return);
    EXPECT_EQ(sheet->step(), 1);
    sheet->rightButton()->click();
    EXPECT_EQ(sheet->step(), 2);
    EXPECT_TRUE(keepSettingsScreenshot(*sheet, u"onboarding-screen"_s));
    sheet->rightButton()->click();
    EXPECT_EQ(sheet->step(), 3);
    EXPECT_EQ(sheet->rightButton()->text(), u"Готово"_s);
    // The first toggle shows on while the key is absent and writes at once.
    EXPECT_TRUE(sheet->autoStartToggle()->isChecked());
    sheet->autoStartToggle()->setChecked(false);
    EXPECT_EQ(settings.store().persistentDomain().value(AppSettings::autoStartKey), QVariant(false));
    sheet->launchAtLogin()->toggle()->setChecked(true);
    EXPECT_TRUE(sheet->launchAtLogin()->toggle()->isChecked());
    EXPECT_TRUE(keepSettingsScreenshot(*sheet, u"onboarding-autostart"_s));
    QPointer<OnboardingSheet> guard(sheet);
    sheet->rightButton()->click();
    EXPECT_TRUE(waitUntil([&guard] { return !guard || !guard->isVisible(); }));
    EXPECT_TRUE(settings.store().boolValue(AppSettings::onboardingAskedNameKey));
    EXPECT_EQ(SpeakerStore::localUser(archive.openAgain()->mainContext())->name(), u"Анна"_s);
    // Done once, it is not shown again.
    EXPECT_EQ(OnboardingSheet::presentIfNeeded(&host, archive.context()), nullptr);
}

TEST(OnboardingSheet, SkippingWithABlankNameOrClosingLeavesTheOwnerAndMarksItDone)
{
    for (const bool closeInstead : {false, true}) {
        AppSettings::StoreOverride settings;
        ArchiveFixture archive;
        Speaker owner = archive.speaker(u"Борис"_s);
        owner.setIsLocalUser(true);
        archive.context().save();
        int requests = 0;
        QWidget host;
        host.show();
        OnboardingSheet *sheet = OnboardingSheet::presentIfNeeded(&host, archive.context(),
                                                                  desktopWithScreenshotAnswer(std::nullopt, &requests));
        ASSERT_NE(sheet, nullptr);
        typeText(sheet->nameField(), u"   "_s);
        QPointer<OnboardingSheet> guard(sheet);
        if (closeInstead)
            sheet->reject();
        else
            sheet->leftButton()->click();
        EXPECT_TRUE(waitUntil([&guard] { return !guard || !guard->isVisible(); }));
        EXPECT_TRUE(settings.store().boolValue(AppSettings::onboardingAskedNameKey));
        EXPECT_EQ(SpeakerStore::localUser(archive.openAgain()->mainContext())->name(), u"Борис"_s);
    }
}

} // namespace

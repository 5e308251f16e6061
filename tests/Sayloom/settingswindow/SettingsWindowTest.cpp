#include "RecordingFlowSupport.h"
#include "SettingsTestSupport.h"

#include "entry/ProgramInfo.h"
#include "recognition/SpeakerStore.h"
#include "settingswindow/AboutTexts.h"
#include "settingswindow/AboutPane.h"
#include "settingswindow/ProfilePane.h"
#include "settingswindow/SettingsWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

// The browser signals' own pane, registered here as its owner registers it.
class BrowserPaneStandIn : public QWidget {
public:
    BrowserPaneStandIn() { setObjectName(u"browserPane"_s); }
};

class SettingsWindowTest : public RecordingFlowTest {
protected:
    void SetUp() override
    {
        RecordingFlowTest::SetUp();
        SettingsPanes::registerBuiltInPanes();
        SettingsPanes::setFactory(SettingsSection::browser,
                                  [](const SettingsPaneContext &) -> QWidget * { return new BrowserPaneStandIn; });
    }
    void TearDown() override
    {
        m_window.reset();
        SettingsPanes::setFactory(SettingsSection::browser, {});
        RecordingFlowTest::TearDown();
    }

    SettingsWindow &window()
    {
        if (!m_window) {
            AppState &state = m_state ? *m_state : makeState();
            SettingsWindow::Options options;
            options.onCheckForUpdates = [this] { ++updateChecks; };
            options.releasesURL = SettingsWindow::releasesPage();
            options.context = &store.context();
            options.appState = &state;
            m_window = std::make_unique<SettingsWindow>(std::move(options));
        }
        return *m_window;
    }

    std::unique_ptr<SettingsWindow> m_window;
    int updateChecks = 0;
};

TEST_F(SettingsWindowTest, FirstOpeningShowsTheProfileInAWindowOfItsOwnSize)
{
    SettingsWindow &settings = window();
    settings.open();
    ASSERT_TRUE(waitUntil([&settings] { return settings.isVisible(); }));
    EXPECT_EQ(settings.windowTitle(), u"Настройки Sayloom"_s);
    EXPECT_EQ(settings.size(), QSize(780, 640));
    EXPECT_EQ(settings.minimumSize(), QSize(720, 480));
    EXPECT_FALSE(settings.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(settings.selection(), SettingsSection::profile);
    EXPECT_NE(qobject_cast<ProfilePane *>(settings.pane()), nullptr);
    EXPECT_EQ(settings.sidebar()->width(), 215);
    EXPECT_TRUE(keepSettingsScreenshot(settings, u"first-opening"_s));

    settings.resize(1200, 900);
    QApplication::processEvents();
    EXPECT_EQ(settings.sidebar()->width(), 215);

    // Closing only hides: the same window comes back on the last section.
    settings.select(SettingsSection::voiceprints);
    settings.close();
    EXPECT_FALSE(settings.isVisible());
    settings.open();
    EXPECT_EQ(settings.selection(), SettingsSection::voiceprints);
}

TEST_F(SettingsWindowTest, ARequestWrittenBeforeTheWindowExistsIsAppliedAndEmptied)
{
    AppState &state = makeState();
    state.setPendingSettingsSection(SettingsSection::browser);
    SettingsWindow &settings = window();
    settings.open();
    EXPECT_EQ(settings.selection(), SettingsSection::browser);
    EXPECT_EQ(settings.pane()->objectName(), u"browserPane"_s);
    EXPECT_EQ(state.pendingSettingsSection(), std::nullopt);
    EXPECT_TRUE(keepSettingsScreenshot(settings, u"browser-request"_s));

    // A request while the window is open switches at once; one for the shown section is emptied too.
    state.setPendingSettingsSection(SettingsSection::about);
    EXPECT_EQ(settings.selection(), SettingsSection::about);
    EXPECT_EQ(state.pendingSettingsSection(), std::nullopt);
    QWidget *about = settings.pane();
    state.setPendingSettingsSection(SettingsSection::about);
    EXPECT_EQ(settings.pane(), about);
    EXPECT_EQ(state.pendingSettingsSection(), std::nullopt);
}

TEST_F(SettingsWindowTest, SectionsWithoutAPaneAreDisabledAndPanesAreMadeAfresh)
{
    SettingsWindow &settings = window();
    settings.open();
    const QList<std::pair<SettingsSection, bool>> rows{
        {SettingsSection::profile, true},     {SettingsSection::recording, true}, {SettingsSection::permissions, true},
        {SettingsSection::voiceprints, true}, {SettingsSection::about, true},     {SettingsSection::browser, true},
        {SettingsSection::mcp, false},        {SettingsSection::phone, false},    {SettingsSection::sharedDirectory, false},
    };
    for (const auto &[section, enabled] : rows)
        EXPECT_EQ(bool(settings.rowOf(section)->flags() & Qt::ItemIsEnabled), enabled) << int(section);

    // An edit that was never stored is gone when the section comes back.
    settings.select(SettingsSection::about);
    settings.pane()->setProperty("touched", true);
    settings.select(SettingsSection::voiceprints);
    settings.select(SettingsSection::about);
    EXPECT_FALSE(settings.pane()->property("touched").isValid());
    settings.pane()->findChild<QPushButton *>(u"checkForUpdates"_s)->click();
    EXPECT_EQ(updateChecks, 1);
    EXPECT_EQ(settings.pane()->findChild<QLabel *>(u"version"_s)->text(),
              AboutTexts::versionLine(ProgramInfo::version(), AboutPane::buildNumber()));
    EXPECT_NE(settings.pane()->findChild<QLabel *>(u"releases"_s), nullptr);

    // Clearing the sidebar's selection shows the profile pane with no row highlighted.
    settings.sidebar()->clearSelection();
    EXPECT_EQ(settings.selection(), std::nullopt);
    EXPECT_NE(qobject_cast<ProfilePane *>(settings.pane()), nullptr);
    EXPECT_TRUE(settings.sidebar()->selectedItems().isEmpty());
}

TEST_F(SettingsWindowTest, ANameTypedInTheProfileRenamesTheOwner)
{
    Speaker owner = store.speaker(u"Я"_s);
    owner.setIsLocalUser(true);
    store.context().save();
    SettingsWindow &settings = window();
    settings.open();
    auto *pane = qobject_cast<ProfilePane *>(settings.pane());
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->nameField()->text().isEmpty());
    typeText(pane->nameField(), u"Анна"_s);
    pressKey(pane->nameField(), Qt::Key_Return);
    const auto storedOwner = [this] {
        const auto container = store.openAgain();
        const auto owner = SpeakerStore::localUser(container->mainContext());
        return owner ? std::pair{owner->name(), owner->department()} : std::pair<QString, QString>{};
    };
    EXPECT_EQ(storedOwner(), (std::pair{u"Анна"_s, QString()}));
    // A department typed without Return reaches the store when another section is chosen.
    typeText(pane->departmentField(), u"Финансы"_s);
    settings.select(SettingsSection::about);
    EXPECT_EQ(storedOwner(), (std::pair{u"Анна"_s, u"Финансы"_s}));
    settings.select(SettingsSection::profile);
    EXPECT_EQ(qobject_cast<ProfilePane *>(settings.pane())->nameField()->text(), u"Анна"_s);
}

} // namespace

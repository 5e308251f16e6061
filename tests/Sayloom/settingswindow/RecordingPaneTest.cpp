#include "SettingsTestSupport.h"
#include "TestSupport.h"

#include "calldetection/CallDetector.h"
#include "capture/MicListenerRegistry.h"
#include "capture/MicrophoneUsers.h"
#include "settings/AppSettings.h"
#include "settingswindow/LaunchAtLogin.h"
#include "settingswindow/LaunchAtLoginRow.h"
#include "settingswindow/RecordingPane.h"
#include "settingswindow/RecordingSettingsPane.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
namespace Pane = RecordingSettingsPane;

namespace {

// A pane over its own microphone registry, with holders the test names (none by default).
struct PaneFixture {
    AppSettings::StoreOverride settings;
    QTemporaryDir config;
    EnvironmentVariable configHome{"XDG_CONFIG_HOME", config.path()};
    MicListenerRegistry registry{std::make_shared<InMemoryMicListenerStore>(), MicrophoneUsers::liveResolver()};
    std::unique_ptr<RecordingPane> pane;

    void open(std::function<std::set<QString>()> holders = [] { return std::set<QString>(); })
    {
        RecordingPane::Options options;
        options.registry = &registry;
        MicrophoneUsersSection::Sources sources;
        sources.holders = std::move(holders);
        sources.streamIcons = [] { return QMap<QString, QString>(); };
        sources.entryIcon = [](const QString &) { return QString(); };
        options.sources = sources;
        pane = std::make_unique<RecordingPane>(options);
        pane->resize(560, 1600);
        pane->show();
        bool refreshed = false;
        QObject::connect(pane->microphoneUsers(), &MicrophoneUsersSection::refreshed, [&refreshed] { refreshed = true; });
        EXPECT_TRUE(waitUntil([&refreshed] { return refreshed; }));
    }
};

QStringList keysOf(const QList<Pane::Section> &sections, Pane::Control::Kind kind)
{
    QStringList keys;
    for (const auto &section : sections)
        for (const auto &control : section.controls)
            if (control.kind == kind)
                keys.append(control.key);
    return keys;
}

TEST(RecordingPane, WithEmptySettingsEveryControlShowsItsDefaultAndWritesOnlyItsKey)
{
    PaneFixture fixture;
    fixture.open();
    RecordingPane &pane = *fixture.pane;
    EXPECT_TRUE(keepSettingsScreenshot(pane, u"recording-pane"_s));
    const QList<std::pair<QString, QString>> sliderTexts{
        {AppSettings::autoStopGraceKey, u"0.5 сек"_s}, {AppSettings::splitGapKey, u"0.1 сек"_s},
        {AppSettings::minSegmentKey, u"3 сек"_s}, {AppSettings::minMeetingDurationKey, u"30 сек"_s},
        {AppSettings::longReminderHoursKey, u"2 ч"_s}, {AppSettings::maxHoursKey, u"6 ч"_s}};
    for (const auto &[key, text] : sliderTexts)
        EXPECT_EQ(pane.slider(key)->valueText(), text) << key.toStdString();

    for (const QString &key : keysOf(Pane::sections(), Pane::Control::Kind::toggle)) {
        fixture.settings.store().removePersistentDomain();
        QCheckBox *toggle = pane.toggle(key);
        ASSERT_NE(toggle, nullptr) << key.toStdString();
        const bool shown = toggle->isChecked();
        EXPECT_EQ(shown, Pane::defaultFlagOf(key)) << key.toStdString();
        toggle->setEnabled(true);
        toggle->setChecked(!shown);
        EXPECT_EQ(fixture.settings.store().persistentDomain(), (QVariantMap{{key, !shown}})) << key.toStdString();
    }
    for (const auto &[key, text] : sliderTexts) {
        fixture.settings.store().removePersistentDomain();
        QSlider *slider = pane.slider(key)->slider();
        slider->setValue(slider->value() + 1);
        const QVariantMap written = fixture.settings.store().persistentDomain();
        EXPECT_EQ(written.keys(), QStringList{key});
    }
}

TEST(RecordingPane, SlidersStoreWholeStepsAndFollowTheirToggles)
{
    PaneFixture fixture;
    fixture.open();
    RecordingPane &pane = *fixture.pane;
    // The pause slider stores tenths as written: 0.3, not 0.30000000000000004.
    LabeledValueSlider *gap = pane.slider(AppSettings::splitGapKey);
    gap->slider()->setValue(3);
    EXPECT_EQ(fixture.settings.store().doubleValue(AppSettings::splitGapKey), 0.3);
    EXPECT_EQ(gap->valueText(), u"0.3 сек"_s);
    LabeledValueSlider *reminder = pane.slider(AppSettings::longReminderHoursKey);
    reminder->slider()->setValue(3);
    EXPECT_EQ(fixture.settings.store().doubleValue(AppSettings::longReminderHoursKey), 1.5);
    EXPECT_EQ(reminder->valueText(), u"1.5 ч"_s);

    pane.toggle(AppSettings::autoStartKey)->setChecked(false);
    EXPECT_FALSE(pane.toggle(AppSettings::confirmAutoStartKey)->isEnabled());
    EXPECT_FALSE(gap->isEnabled());
    EXPECT_TRUE(pane.toggle(AppSettings::keepDisplayAwakeKey)->isEnabled());
    pane.toggle(AppSettings::autoStartKey)->setChecked(true);
    pane.toggle(AppSettings::callSegmentationKey)->setChecked(false);
    EXPECT_TRUE(pane.slider(AppSettings::autoStopGraceKey)->isEnabled());
    EXPECT_FALSE(gap->isEnabled());
    EXPECT_FALSE(pane.slider(AppSettings::minSegmentKey)->isEnabled());
    EXPECT_FALSE(pane.toggle(AppSettings::recordingPanelShareableKey)->isEnabled());
    // Greying out writes nothing: the stored value stays.
    EXPECT_EQ(fixture.settings.store().doubleValue(AppSettings::splitGapKey), 0.3);
}

TEST(RecordingPane, LaunchAtLoginCreatesAndRemovesTheAutostartEntry)
{
    PaneFixture fixture;
    fixture.open();
    LaunchAtLoginRow *row = fixture.pane->launchAtLogin();
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->toggle()->isChecked());
    row->toggle()->setChecked(true);
    EXPECT_TRUE(QFile::exists(LaunchAtLogin::entryPath()));
    EXPECT_TRUE(row->toggle()->isChecked());
    EXPECT_TRUE(row->errorLine()->isHidden());
    row->toggle()->setChecked(false);
    EXPECT_FALSE(QFile::exists(LaunchAtLogin::entryPath()));
}

TEST(RecordingPane, AnUnwritableAutostartFolderShowsTheErrorLine)
{
    PaneFixture fixture;
    const QString blocker = writeTestFile(fixture.config.filePath(u"file"_s), "x");
    EnvironmentVariable configHome("XDG_CONFIG_HOME", blocker + u"/config"_s);
    fixture.open();
    LaunchAtLoginRow *row = fixture.pane->launchAtLogin();
    row->toggle()->setChecked(true);
    EXPECT_FALSE(row->toggle()->isChecked());
    EXPECT_FALSE(row->errorLine()->isHidden());
    EXPECT_TRUE(row->errorLine()->text().startsWith(u"Не удалось изменить автозапуск: "_s));
    EXPECT_TRUE(keepSettingsScreenshot(*row, u"launch-at-login-error"_s));
}

TEST(RecordingPane, AProgramHoldingTheMicrophoneShowsNowAndCanBeExcluded)
{
    const CallDetector::Probe probe = CallDetector::soundServerProbe();
    const std::set<QString> before = probe.holders();
    QProcess parec;
    parec.setProgram(u"parec"_s);
    parec.setArguments({u"--raw"_s, u"/dev/null"_s});
    parec.start();
    ASSERT_TRUE(parec.waitForStarted());
    // parec records under its program's binary name (pacat on most systems): the key is the new holder.
    QString key;
    ASSERT_TRUE(waitUntil([&] {
        for (const QString &holder : probe.holders())
            if (!before.contains(holder))
                key = holder;
        return !key.isEmpty();
    }));

    PaneFixture fixture;
    fixture.open(probe.holders);
    MicrophoneUsersSection *section = fixture.pane->microphoneUsers();
    EXPECT_TRUE(section->liveKeys().contains(key));
    QWidget *row = section->findChild<QWidget *>(u"row:"_s + key);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(row->findChild<QLabel *>(u"liveMark"_s), nullptr);
    EXPECT_TRUE(row->findChild<QLabel *>(u"details"_s)->text().startsWith(key + u" · сегодня, "_s));
    EXPECT_TRUE(keepSettingsScreenshot(*section, u"microphone-users"_s));

    row->findChild<QCheckBox *>(u"exclude"_s)->setChecked(true);
    ASSERT_TRUE(waitUntil([&fixture, &key] { return fixture.registry.ignoredKeys().contains(key); }));
    EXPECT_EQ(section->findChild<QLabel *>(u"excludedCount"_s)->text(), u"исключено: 1"_s);

    // Cleared, the exclusion stays as a row of its own, still ticked.
    parec.kill();
    parec.waitForFinished();
    ASSERT_TRUE(waitUntil([&probe, &key] { return !probe.holders().contains(key); }));
    section->clearButton()->click();
    row = section->findChild<QWidget *>(u"row:"_s + key);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->findChild<QCheckBox *>(u"exclude"_s)->isChecked());
    EXPECT_EQ(row->findChild<QLabel *>(u"details"_s)->text(), u"исключено, пока не встречалось"_s);
    EXPECT_FALSE(section->clearButton()->isEnabled());
}

TEST(RecordingPane, AnEmptyRegistryShowsTheEmptyLine)
{
    PaneFixture fixture;
    fixture.open();
    MicrophoneUsersSection *section = fixture.pane->microphoneUsers();
    EXPECT_NE(section->findChild<QWidget *>(u"emptyState"_s), nullptr);
    EXPECT_FALSE(section->clearButton()->isEnabled());
    EXPECT_TRUE(section->findChild<QLabel *>(u"excludedCount"_s)->isHidden());
}

} // namespace

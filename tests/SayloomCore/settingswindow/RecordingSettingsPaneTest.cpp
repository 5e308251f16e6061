#include "settingswindow/RecordingSettingsPane.h"

#include "settings/AppSettings.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::RecordingSettingsPane;
using namespace Qt::StringLiterals;
using Kind = Control::Kind;

namespace {

const Control &control(const QString &key)
{
    for (const Section &section : sections()) {
        for (const Control &candidate : section.controls) {
            if (candidate.key == key)
                return candidate;
        }
    }
    throw std::runtime_error("no control");
}

const Section &sectionOf(const QString &key)
{
    for (const Section &section : sections()) {
        for (const Control &candidate : section.controls) {
            if (candidate.key == key)
                return section;
        }
    }
    throw std::runtime_error("no section");
}

TEST(RecordingSettingsPane, SectionsInOrderWithEighteenSettings)
{
    QStringList titles;
    int settings = 0;
    for (const Section &section : sections()) {
        titles.append(section.title);
        for (const Control &c : section.controls)
            settings += c.kind == Kind::toggle || c.kind == Kind::slider;
    }
    EXPECT_EQ(titles, (QStringList{u"Автостарт"_s, u"Параметры автозапуска"_s, QString(), u"Качество записи"_s,
                                   u"Интерфейс записи"_s, u"Автоудаление лишних встреч"_s, u"Забытая запись"_s}));
    EXPECT_EQ(settings, 18);
    for (const Section &section : sections()) {
        for (const Control &c : section.controls) {
            EXPECT_FALSE(c.title.contains(u"Mac"_s)) << c.title.toStdString();
            EXPECT_FALSE(c.help.contains(u"Mac"_s)) << c.title.toStdString();
        }
    }
}

// With empty settings every control shows its getter's default, in the slider's text too.
TEST(RecordingSettingsPane, DefaultsAreTheGettersDefaults)
{
    AppSettings::StoreOverride empty;
    namespace K = AppSettings;
    const QList<std::pair<QString, bool>> flags{
        {K::autoStartKey, K::autoStart()},
        {K::confirmAutoStartKey, K::confirmAutoStart()},
        {K::callSegmentationKey, K::callSegmentation()},
        {K::recordingPanelKey, K::recordingPanelEnabled()},
        {K::recordingPanelShareableKey, K::recordingPanelShareable()},
        {liveAutoStartKey, K::flagOn(liveAutoStartKey)},
        {K::captureCallAppOnlyKey, K::captureCallAppOnly()},
        {K::keepDisplayAwakeKey, K::keepDisplayAwake()},
        {K::deleteJunkMeetingsKey, K::deleteJunkMeetings()},
        {K::finalizeOnSleepKey, K::finalizeOnSleep()},
        {K::longReminderKey, K::longReminder()},
        {K::capLongRecordingsKey, K::capLongRecordings()},
    };
    for (const auto &[key, getter] : flags)
        EXPECT_EQ(flagValue(control(key)), getter) << key.toStdString();
    const QList<std::tuple<QString, double, QString>> numbers{
        {K::autoStopGraceKey, K::autoStopGrace(), u"0.5 сек"_s},
        {K::splitGapKey, K::splitGap(), u"0.1 сек"_s},
        {K::minSegmentKey, K::minSegment(), u"3 сек"_s},
        {K::minMeetingDurationKey, K::minMeetingDuration(), u"30 сек"_s},
        {K::longReminderHoursKey, K::longReminderInterval() / 3600, u"2 ч"_s},
        {K::maxHoursKey, K::maxRecordingDuration() / 3600, u"6 ч"_s},
    };
    for (const auto &[key, getter, text] : numbers) {
        const Control &slider = control(key);
        EXPECT_EQ(numberValue(slider), getter) << key.toStdString();
        EXPECT_EQ(slider.slider.format(numberValue(slider)), text);
        // The slider never reaches 0 or below.
        EXPECT_GT(slider.slider.minimum, 0);
    }
    EXPECT_EQ(control(K::splitGapKey).slider.minimum, 0.1);
}

TEST(RecordingSettingsPane, EnableRulesFollowTheirToggles)
{
    AppSettings::StoreOverride settings;
    namespace K = AppSettings;
    struct Case {
        QString key;
        QString switchedOff;
        bool enabled;
    };
    const QList<Case> cases{
        {K::confirmAutoStartKey, QString(), true},
        {K::confirmAutoStartKey, K::autoStartKey, false},
        {K::splitGapKey, K::autoStartKey, false},
        {K::splitGapKey, K::callSegmentationKey, false},
        {K::minSegmentKey, K::callSegmentationKey, false},
        {K::autoStopGraceKey, K::callSegmentationKey, true},
        {K::recordingPanelShareableKey, QString(), false},   // the panel is off by default
        {K::minMeetingDurationKey, K::deleteJunkMeetingsKey, false},
        {K::longReminderHoursKey, K::longReminderKey, false},
        {K::maxHoursKey, K::capLongRecordingsKey, false},
        {K::keepDisplayAwakeKey, K::autoStartKey, true},
    };
    for (const Case &c : cases) {
        settings.store().removePersistentDomain();
        if (!c.switchedOff.isEmpty())
            settings.store().setBool(c.switchedOff, false);
        EXPECT_EQ(isEnabled(sectionOf(c.key), control(c.key)), c.enabled)
            << c.key.toStdString() << " / " << c.switchedOff.toStdString();
    }
    settings.store().removePersistentDomain();
    settings.store().setBool(K::recordingPanelKey, true);
    EXPECT_TRUE(isEnabled(sectionOf(K::recordingPanelShareableKey), control(K::recordingPanelShareableKey)));
}

} // namespace

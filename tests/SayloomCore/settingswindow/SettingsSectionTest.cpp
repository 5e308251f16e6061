#include "settingswindow/SettingsSection.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace Qt::StringLiterals;

namespace {

TEST(SettingsSection, RawValuesAreTheCaseNamesAndNothingElseBuildsASection)
{
    const QStringList raws{u"profile"_s, u"transcription"_s, u"recording"_s, u"permissions"_s, u"llm"_s,
                           u"processing"_s, u"assistant"_s, u"scenarios"_s, u"storage"_s, u"voiceprints"_s,
                           u"sharedDirectory"_s, u"calendar"_s, u"browser"_s, u"phone"_s, u"mcp"_s, u"about"_s};
    for (int i = 0; i < raws.size(); ++i) {
        const auto section = SettingsSection(i);
        EXPECT_EQ(SettingsSections::rawValue(section), raws[i]);
        EXPECT_EQ(SettingsSections::fromRawValue(raws[i]), section);
    }
    for (const QString &other : {u"Profile"_s, u"shared_directory"_s, QString(), u" about"_s, u"ABOUT"_s})
        EXPECT_EQ(SettingsSections::fromRawValue(other), std::nullopt) << other.toStdString();
}

TEST(SettingsSection, SidebarHoldsEverySectionOnceInFourGroups)
{
    const auto &groups = SettingsSections::sidebarGroups();
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0].title, u"Общие"_s);
    EXPECT_EQ(groups[1].title, u"ИИ"_s);
    EXPECT_EQ(groups[2].title, u"Данные"_s);
    EXPECT_TRUE(groups[3].title.isEmpty());
    QList<SettingsSection> order;
    for (const auto &group : groups)
        order.append(group.sections);
    ASSERT_EQ(order.size(), 16);
    // The sidebar lists the sections in their declaration order.
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], SettingsSection(i));
    EXPECT_EQ(groups[3].sections, QList<SettingsSection>{SettingsSection::about});
}

TEST(SettingsSection, TitlesColoursAndTheEmptySelection)
{
    const QList<std::pair<SettingsSection, QString>> titles{
        {SettingsSection::profile, u"Профиль"_s},
        {SettingsSection::llm, u"Языковая модель"_s},
        {SettingsSection::voiceprints, u"Голосовые отпечатки"_s},
        {SettingsSection::browser, u"Кто говорит"_s},
        {SettingsSection::mcp, u"Доступ извне (MCP)"_s},
        {SettingsSection::about, u"О приложении"_s},
    };
    for (const auto &[section, title] : titles)
        EXPECT_EQ(SettingsSections::title(section), title);
    EXPECT_EQ(SettingsSections::tileColor(SettingsSection::profile), SettingsSections::tileColor(SettingsSection::browser));
    EXPECT_EQ(SettingsSections::tileColor(SettingsSection::calendar), (TileColor{235, 77, 69}));
    EXPECT_EQ(SettingsSections::tileColor(SettingsSection::phone), (TileColor{8, 143, 135}));
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE(SettingsSections::iconName(SettingsSection(i)).isEmpty());
    EXPECT_EQ(SettingsSections::shownSection(std::nullopt), SettingsSection::profile);
    EXPECT_EQ(SettingsSections::shownSection(SettingsSection::storage), SettingsSection::storage);
}

} // namespace

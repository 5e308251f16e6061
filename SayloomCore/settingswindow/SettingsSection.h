#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

// The sections of the settings window, in the order they were declared. The raw value of a
// section is its case name.
enum class SettingsSection {
    profile,
    transcription,
    recording,
    permissions,
    llm,
    processing,
    assistant,
    scenarios,
    storage,
    voiceprints,
    sharedDirectory,
    calendar,
    browser,
    phone,
    mcp,
    about,
};

// An opaque sRGB colour of a section's tile, as 8-bit components.
struct TileColor {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const TileColor &) const = default;
};

namespace SettingsSections {

QString rawValue(SettingsSection section);
// Exactly the sixteen raw values, case-sensitive; none for anything else.
std::optional<SettingsSection> fromRawValue(const QString &raw);

// The text of the section's sidebar row (also the title of its pane).
QString title(SettingsSection section);
// The desktop theme's icon name drawn white on the section's tile, and one of the theme's
// standard names to fall back to.
QString iconName(SettingsSection section);
QString fallbackIconName(SettingsSection section);
TileColor tileColor(SettingsSection section);

// One group of the sidebar: its title (empty for the untitled last group) and its sections.
struct Group {
    QString title;
    QList<SettingsSection> sections;
};
// The four groups in sidebar order: "Общие", "ИИ", "Данные" and the untitled one with "О приложении".
const QList<Group> &sidebarGroups();

// What the detail area shows for a selection: an empty selection shows the profile pane.
SettingsSection shownSection(const std::optional<SettingsSection> &selection);

// The window's title and its sizes, in logical pixels.
inline const QString windowTitle = QStringLiteral("Настройки Sayloom");
inline constexpr int contentWidth = 780;
inline constexpr int contentHeight = 640;
inline constexpr int minimumWidth = 720;
inline constexpr int minimumHeight = 480;
inline constexpr int sidebarWidth = 215;

} // namespace SettingsSections

} // namespace sayloom

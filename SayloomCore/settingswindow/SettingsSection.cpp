#include "settingswindow/SettingsSection.h"

#include <array>

using namespace Qt::StringLiterals;

namespace sayloom::SettingsSections {

namespace {

struct Description {
    SettingsSection section;
    const char16_t *raw;
    const char16_t *title;
    const char16_t *icon;
    const char16_t *fallbackIcon;
    TileColor color;
};

// The platform's standard interface colours the tiles use.
constexpr TileColor blue{0, 122, 255};
constexpr TileColor purple{175, 82, 222};
constexpr TileColor red{255, 59, 48};
constexpr TileColor orange{255, 149, 0};
constexpr TileColor pink{255, 45, 85};
constexpr TileColor indigo{88, 86, 214};
constexpr TileColor teal{48, 176, 199};
constexpr TileColor brown{162, 132, 94};
constexpr TileColor gray{142, 142, 147};
constexpr TileColor green{52, 199, 89};
constexpr TileColor cyan{50, 173, 230};
constexpr TileColor mint{0, 199, 190};
constexpr TileColor systemGray{142, 142, 147};
// sRGB 0.92, 0.30, 0.27 and 0.03, 0.56, 0.53.
constexpr TileColor calendarRed{235, 77, 69};
constexpr TileColor phoneTeal{8, 143, 135};

constexpr std::array<Description, 16> descriptions{{
    {SettingsSection::profile, u"profile", u"Профиль", u"user-identity", u"avatar-default", blue},
    {SettingsSection::transcription, u"transcription", u"Транскрипция", u"audio-x-generic", u"audio-x-generic", purple},
    {SettingsSection::recording, u"recording", u"Запись", u"media-record", u"media-record", red},
    {SettingsSection::permissions, u"permissions", u"Разрешения", u"security-high", u"dialog-password", orange},
    {SettingsSection::llm, u"llm", u"Языковая модель", u"applications-science", u"starred", pink},
    {SettingsSection::processing, u"processing", u"Обработка", u"system-run", u"system-run", indigo},
    {SettingsSection::assistant, u"assistant", u"Ассистент", u"internet-group-chat", u"mail-message-new", teal},
    {SettingsSection::scenarios, u"scenarios", u"Сценарии", u"view-list-details", u"format-justify-fill", brown},
    {SettingsSection::storage, u"storage", u"Хранилище", u"drive-harddisk", u"drive-harddisk", gray},
    {SettingsSection::voiceprints, u"voiceprints", u"Голосовые отпечатки", u"audio-input-microphone",
     u"audio-input-microphone", green},
    {SettingsSection::sharedDirectory, u"sharedDirectory", u"Каталог команды", u"system-users", u"folder-remote", cyan},
    {SettingsSection::calendar, u"calendar", u"Календарь", u"x-office-calendar", u"office-calendar", calendarRed},
    {SettingsSection::browser, u"browser", u"Кто говорит", u"network-wireless", u"web-browser", blue},
    {SettingsSection::phone, u"phone", u"Телефон", u"phone", u"phone", phoneTeal},
    {SettingsSection::mcp, u"mcp", u"Доступ извне (MCP)", u"network-workgroup", u"network-wired", mint},
    {SettingsSection::about, u"about", u"О приложении", u"help-about", u"help-about", systemGray},
}};

const Description &describe(SettingsSection section)
{
    return descriptions[std::size_t(section)];
}

} // namespace

QString rawValue(SettingsSection section)
{
    return QString::fromUtf16(describe(section).raw);
}

std::optional<SettingsSection> fromRawValue(const QString &raw)
{
    for (const Description &description : descriptions) {
        if (raw == QStringView(description.raw))
            return description.section;
    }
    return std::nullopt;
}

QString title(SettingsSection section)
{
    return QString::fromUtf16(describe(section).title);
}

QString iconName(SettingsSection section)
{
    return QString::fromUtf16(describe(section).icon);
}

QString fallbackIconName(SettingsSection section)
{
    return QString::fromUtf16(describe(section).fallbackIcon);
}

TileColor tileColor(SettingsSection section)
{
    return describe(section).color;
}

const QList<Group> &sidebarGroups()
{
    using S = SettingsSection;
    static const QList<Group> groups{
        {u"Общие"_s, {S::profile, S::transcription, S::recording, S::permissions}},
        {u"ИИ"_s, {S::llm, S::processing, S::assistant, S::scenarios}},
        {u"Данные"_s, {S::storage, S::voiceprints, S::sharedDirectory, S::calendar, S::browser, S::phone, S::mcp}},
        {QString(), {S::about}},
    };
    return groups;
}

SettingsSection shownSection(const std::optional<SettingsSection> &selection)
{
    return selection.value_or(SettingsSection::profile);
}

} // namespace sayloom::SettingsSections

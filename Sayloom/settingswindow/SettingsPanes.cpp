#include "settingswindow/SettingsPanes.h"

#include "settingswindow/AboutPane.h"
#include "settingswindow/PermissionsPane.h"
#include "settingswindow/ProfilePane.h"
#include "settingswindow/RecordingPane.h"
#include "settingswindow/VoiceprintsPane.h"

#include <QHash>

namespace sayloom::SettingsPanes {

namespace {

QHash<int, Factory> &factories()
{
    static QHash<int, Factory> table;
    return table;
}

} // namespace

void setFactory(SettingsSection section, Factory factory)
{
    if (factory)
        factories().insert(int(section), std::move(factory));
    else
        factories().remove(int(section));
}

bool has(SettingsSection section)
{
    return factories().contains(int(section));
}

QWidget *create(SettingsSection section, const SettingsPaneContext &context)
{
    const auto found = factories().constFind(int(section));
    if (found == factories().cend())
        return nullptr;
    return (*found)(context);
}

void registerBuiltInPanes()
{
    setFactory(SettingsSection::profile, [](const SettingsPaneContext &context) -> QWidget * {
        return context.context ? new ProfilePane(*context.context) : nullptr;
    });
    setFactory(SettingsSection::recording, [](const SettingsPaneContext &) -> QWidget * { return new RecordingPane; });
    setFactory(SettingsSection::permissions, [](const SettingsPaneContext &) -> QWidget * { return new PermissionsPane; });
    setFactory(SettingsSection::voiceprints, [](const SettingsPaneContext &context) -> QWidget * {
        return context.context ? new VoiceprintsPane(*context.context) : nullptr;
    });
    setFactory(SettingsSection::about, [](const SettingsPaneContext &context) -> QWidget * {
        return new AboutPane(context.onCheckForUpdates, context.releasesURL);
    });
}

} // namespace sayloom::SettingsPanes

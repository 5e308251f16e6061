#pragma once

#include "settingswindow/SettingsSection.h"

#include <QUrl>
#include <QWidget>

#include <functional>

namespace sayloom {

class ModelContext;

// What the settings window hands a pane it creates.
struct SettingsPaneContext {
    // The user's update check (the about pane's button).
    std::function<void()> onCheckForUpdates;
    // The releases page the about pane links to.
    QUrl releasesURL;
    // The store's main context, for the panes that read or write records.
    ModelContext *context = nullptr;
};

// The pane of each section, registered by the area that builds it. A section without one shows
// its sidebar row disabled, so nothing claims to work before it lands.
namespace SettingsPanes {

using Factory = std::function<QWidget *(const SettingsPaneContext &)>;

void setFactory(SettingsSection section, Factory factory);
bool has(SettingsSection section);
// A new pane of the section; none without a factory.
QWidget *create(SettingsSection section, const SettingsPaneContext &context);
// The panes this window brings itself: profile, recording, permissions, voiceprints, about.
void registerBuiltInPanes();

} // namespace SettingsPanes

} // namespace sayloom

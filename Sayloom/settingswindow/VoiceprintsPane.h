#pragma once

#include "settingswindow/SettingsForm.h"
#include "settingswindow/VoiceprintRoutines.h"

namespace sayloom {

// The "Голосовые отпечатки" pane: the export and import buttons of the voiceprint routines.
class VoiceprintsPane : public SettingsForm {
    Q_OBJECT
public:
    explicit VoiceprintsPane(ModelContext &context,
                             std::function<VoiceprintRoutines::Interaction()> interaction = &VoiceprintRoutines::desktopInteraction,
                             QWidget *parent = nullptr);
};

} // namespace sayloom

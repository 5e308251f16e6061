#pragma once

#include "settingswindow/VoiceprintTransfer.h"

#include <QString>

#include <functional>

namespace sayloom {

class ModelContext;

// The voiceprint export and import with their file dialogs and alerts, the same from the
// voiceprints pane and from the "Файл" menu. Each runs to its end within the call.
namespace VoiceprintRoutines {

struct Interaction {
    // The save dialog: the suggested file name and the message; the chosen path, or empty.
    std::function<QString(const QString &suggestedName, const QString &message)> chooseSavePath;
    // The open dialog with its message; the chosen path, or empty.
    std::function<QString(const QString &message)> chooseOpenPath;
    // A one-button alert.
    std::function<void(const VoiceprintTransfer::Alert &alert)> showAlert;
    // The store's backup right before an import changes anything.
    std::function<void()> snapshot;
};
// File dialogs, message boxes and the shared store's snapshot.
Interaction desktopInteraction();

void exportToFile(ModelContext &context, const Interaction &interaction = desktopInteraction());
void importFromFile(ModelContext &context, const Interaction &interaction = desktopInteraction());

} // namespace VoiceprintRoutines

} // namespace sayloom

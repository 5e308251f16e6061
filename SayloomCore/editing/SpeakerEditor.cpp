#include "editing/SpeakerEditor.h"

#include "foundation/Log.h"
#include "storage/PersistenceController.h"

namespace sayloom {

std::function<void(bool)> SpeakerEditor::snapshotBeforeEdit = &SpeakerEditor::takeSnapshot;

void SpeakerEditor::takeSnapshot(bool plain)
{
    // A forced snapshot has no note of its own in the backups folder: the note goes to the log.
    if (!plain)
        Log::write(u"SpeakerEditor", QStringLiteral("снимок перед правкой: удаление участника"));
    PersistenceController::shared().snapshotNow();
}

} // namespace sayloom

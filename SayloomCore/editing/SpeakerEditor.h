#pragma once

#include <functional>

namespace sayloom {

// Edits of speakers and their lines made from the interface.
class SpeakerEditor {
public:
    // Run before a destructive edit of speakers; process-wide and replaceable (a demonstration
    // session puts an action that does nothing). The standing action takes a forced snapshot of
    // the shared store, noted "удаление участника" when called with false.
    static std::function<void(bool)> snapshotBeforeEdit;
    static void takeSnapshot(bool plain);
};

} // namespace sayloom

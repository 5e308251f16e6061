#pragma once

#include "foundation/Cancellation.h"

#include <QMetaObject>

#include <memory>
#include <mutex>
#include <optional>

namespace sayloom {

class ModelContainer;
struct SaveNotice;

// Stops a walk over the store when records it reads are deleted under it: a save that deletes
// meetings, speakers or transcript lines (or cannot be read) trips the guard for good and cancels
// the watched walk. A trip before `watch` cancels the walk as soon as it is watched.
//
//     BackTestWalkGuard guard(container);
//     CancellationSource walk;
//     ... start the walk with walk.token() ...
//     guard.watch(walk);
//     ... await it; then, whatever happened:
//     guard.stopObserving();
class BackTestWalkGuard {
public:
    explicit BackTestWalkGuard(ModelContainer &container);
    ~BackTestWalkGuard();
    BackTestWalkGuard(const BackTestWalkGuard &) = delete;
    BackTestWalkGuard &operator=(const BackTestWalkGuard &) = delete;

    // Remembers how to cancel the walk (replacing an earlier one); cancels it at once when a
    // relevant deletion was already seen.
    void watch(CancellationSource walk);
    bool isRequested() const;
    // Stops following saves; later calls do nothing more. The destructor calls it too.
    void stopObserving();

private:
    // Shared with the save observer, which holds it only weakly.
    struct State {
        mutable std::mutex lock;
        bool requested = false;
        std::optional<CancellationSource> walk;
        QMetaObject::Connection observer;
    };
    static void handleSave(State &state, const SaveNotice &notice);

    std::shared_ptr<State> m_state;
};

} // namespace sayloom

// The follow-up passes the meeting pipeline awaits after every transcription. Calendar linking,
// the automatic language-model pass and the name-cue shadow pass belong to subsystems of their
// own; until those are built each pass returns at once.

#include "AppState.h"

namespace sayloom {

QCoro::Task<> AppState::autoLinkCalendar(Meeting, CancellationToken)
{
    co_return;
}

QCoro::Task<> AppState::runAutoImprove(Meeting, CancellationToken)
{
    co_return;
}

QCoro::Task<> AppState::runNameCueShadow(Meeting, bool, CancellationToken)
{
    co_return;
}

} // namespace sayloom

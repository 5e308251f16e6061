// The follow-up passes the meeting pipeline awaits after every transcription. Calendar linking
// belongs to a subsystem of its own; until it is built it returns at once. The automatic
// language-model pass and the name-cue shadow pass live in AppStateLanguageModel.cpp and
// AppStateNameCues.cpp.

#include "AppState.h"

namespace sayloom {

QCoro::Task<> AppState::autoLinkCalendar(Meeting, CancellationToken)
{
    co_return;
}

} // namespace sayloom

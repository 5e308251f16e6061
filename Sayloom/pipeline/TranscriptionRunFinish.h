#pragma once

#include "pipeline/TranscriptionRun.h"
#include "pipeline/TranscriptionRunState.h"

#include <QCoroTask>
#include <QPointer>

namespace sayloom {

class AppState;

// One run as the stages after voice grouping see it.
struct TranscriptionRunContext {
    AppState &state;
    QPointer<AppState> weakState;
    const TranscriptionRunInput &input;
    Meeting &meeting;
    ModelContext &context;
    TranscriptionRunState &run;
};

// Everything after the other side's voices are grouped (`run.voices`; none when the other side
// was skipped or gave no spans): the other side's turns, the echo passes, the naming and the
// finish. May throw like the stages before it; the run's handler takes cancellation and errors.
//
// Until those stages are in, it stores the diagnostic lines in the meeting's recognition log,
// puts the meeting back to "recorded" (its utterances untouched, so it can be recognised again)
// and saves.
QCoro::Task<> continueAfterGrouping(TranscriptionRunContext &run);

} // namespace sayloom

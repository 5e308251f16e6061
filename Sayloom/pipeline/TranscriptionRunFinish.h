#pragma once

#include "pipeline/TranscriptionRun.h"
#include "pipeline/TranscriptionRunState.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>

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
QCoro::Task<> continueAfterGrouping(TranscriptionRunContext &run);

// The end of every run that got past its checks: the owner's lines, the call-app relabelling, the
// summary line, the meeting's utterances replaced by the run's (kept when a re-recognition found
// none), the phase "done", the journals and the closing line. Only a failed save of the result is
// reported (store health and a critical log line); the run's own changes are then taken back.
void finishRun(TranscriptionRunContext &run);

// "Собеседник 1=3, Я=2": the lines counted by speaker display name, most first (equal counts by
// name); "—" without lines.
QString participantSummary(const QList<Utterance> &lines);

} // namespace sayloom

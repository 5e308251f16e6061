#pragma once

#include "appstate/ProcessingProgress.h"
#include "foundation/Cancellation.h"
#include "records/Meeting.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace sayloom {

class AppState;
class ModelContext;

// One finished recording to turn into its meeting's transcript.
struct TranscriptionRunInput {
    std::optional<QString> micURL;       // the owner's track; none when there is none
    std::optional<QString> systemURL;    // the other side's track; none when there is none
    Meeting meeting;
    ModelContext *context = nullptr;     // every read and write of the run uses it
    ProgressChannel channel = ProgressChannel::recording;
    bool isReprocess = false;
    // Cancelled when the job is removed or the user stops the re-recognition.
    CancellationToken cancellation;
};

// Processes one recording on the main thread: track checks, the owner's transcription, the other
// side's diarization, echo removal, voice grouping and naming, and the new utterances. Never
// throws; every outcome is reported through the meeting record, the progress channel and the logs.
QCoro::Task<> runTranscription(AppState &state, TranscriptionRunInput input);

} // namespace sayloom

#include "TranscriptionRun.h"

namespace sayloom {

QCoro::Task<> runTranscription(AppState &, TranscriptionRunInput)
{
    co_return;
}

} // namespace sayloom

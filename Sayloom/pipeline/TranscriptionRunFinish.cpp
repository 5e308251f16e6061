#include "pipeline/TranscriptionRunFinish.h"

#include "appstate/AppState.h"
#include "appstate/StoreSaving.h"
#include "foundation/UuidText.h"
#include "pipeline/TranscriptionRunUtilities.h"

using namespace Qt::StringLiterals;

namespace sayloom {

QCoro::Task<> continueAfterGrouping(TranscriptionRunContext &run)
{
    run.meeting.setRecognitionLog(run.run.diagnostics.text());
    AppState::setProcessingState(MeetingPhase::recorded, run.meeting,
                                        u"расшифровка дошла до группировки голосов"_s);
    StoreSaving::save(run.context, run.run.contextHadOtherChanges, u"расшифровка → "_s + uuidText(run.meeting.id()));
    co_return;
}

} // namespace sayloom

#pragma once

#include "meetingaudio/RecordingImport.h"

#include <QCoroTask>
#include <QList>
#include <QUuid>

namespace sayloom {

class AppState;

// After a split the summary of the whole recording is gone; this offers to build the summaries of
// both halves again with the language model, as one improvement batch of the state.
namespace SummaryRebuild {

inline constexpr double offerDelaySeconds = 0.5;

// Asks (source meeting first, then the new one) and on consent starts the improvement batch:
// registered on the improve channel with the first meeting as its scope, the meetings claimed, the
// progress line shown. Nothing is asked without a language-model configuration, without an
// installed batch, or while another improvement runs. Answers whether a batch was started.
bool offer(AppState &state, const QList<QUuid> &meetingIDs, const RecordingImport::Interaction &interaction = {});

// The offer half a second later; none when the state is gone by then.
QCoro::Task<> offerLater(AppState &state, QList<QUuid> meetingIDs, RecordingImport::Interaction interaction = {});

} // namespace SummaryRebuild

} // namespace sayloom

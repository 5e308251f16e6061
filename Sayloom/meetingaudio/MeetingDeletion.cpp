#include "meetingaudio/MeetingDeletion.h"

#include "appstate/AppState.h"
#include "capture/RecordingLifecycleLog.h"
#include "foundation/UuidText.h"
#include "records/Records.h"

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

const QString stopping = u"Останавливаю…"_s;

// The progress line an operation channel shows, and whether its operation is running now.
std::optional<ProgressChannel> lineOf(OperationChannel channel)
{
    switch (channel) {
    case OperationChannel::improve:
        return ProgressChannel::improve;
    case OperationChannel::title:
        return ProgressChannel::title;
    case OperationChannel::summary:
        return ProgressChannel::summary;
    case OperationChannel::scenario:
        return ProgressChannel::scenario;
    case OperationChannel::audioExport:
        return ProgressChannel::audioExport;
    default:
        return std::nullopt;
    }
}

bool isRunning(const AppState &state, OperationChannel channel)
{
    switch (channel) {
    case OperationChannel::improve:
        return state.improvingMeetingID().has_value();
    case OperationChannel::title:
        return state.titlingMeetingID().has_value();
    case OperationChannel::summary:
        return state.summarizingMeetingID().has_value();
    case OperationChannel::scenario:
        return state.isScenarioRunning();
    case OperationChannel::audioExport:
        return state.exportingAudioMeetingID().has_value();
    default:
        return true;
    }
}

} // namespace

void MeetingDeletion::cancelWork(AppState &state, const QSet<QUuid> &meetingIDs)
{
    if (meetingIDs.isEmpty())
        return;
    const MeetingPipeline::Removal removal = state.meetingPipeline().removeMeetings(meetingIDs);
    if (removal.droppedJobs > 0)
        RecordingLifecycleLog::log(u"УДАЛЕНИЕ → из очереди расшифровки убрано "_s + QString::number(removal.droppedJobs)
                                   + u" встреч(и)"_s);
    if (removal.cancelledMeetingID)
        RecordingLifecycleLog::log(u"УДАЛЕНИЕ → отменяю расшифровку встречи "_s + uuidText(*removal.cancelledMeetingID));
    if (state.reprocessingMeetingID() && meetingIDs.contains(*state.reprocessingMeetingID()))
        state.stopReprocessing();
    QList<OperationChannel> touched = state.operations().channelsTouching(meetingIDs);
    // The improvement's registry scope names only its first meeting; its claim names them all.
    if (!touched.contains(OperationChannel::improve) && state.operations().isBusy(OperationChannel::improve)
        && state.improveClaim().ids.intersects(meetingIDs))
        touched.prepend(OperationChannel::improve);
    for (const OperationChannel channel : touched) {
        if (channel == OperationChannel::improve)
            state.setImproveCancelledByDeletion(true);
        if (!isRunning(state, channel))
            continue;
        if (const std::optional<ProgressChannel> line = lineOf(channel))
            state.publishProgress(*line, stopping);
        state.cancelOperation(channel);
    }
    state.pendingImprove().remove(meetingIDs);
    for (const QUuid &id : meetingIDs)
        state.retireLiveDraft(id, AppState::LiveDraftEnd::gone);
}

bool MeetingDeletion::deleteMeetings(AppState &state, const QList<Meeting> &meetings)
{
    QSet<QUuid> ids;
    for (const Meeting &meeting : meetings)
        ids.insert(meeting.id());
    cancelWork(state, ids);
    return state.deleteMeetings(meetings, state.mainContext(), true);
}

} // namespace sayloom

#include "MeetingPipeline.h"

namespace sayloom {

void MeetingPipeline::publish() const
{
    if (m_host)
        m_host(m_state);
}

void MeetingPipeline::enqueue(Job job)
{
    const QUuid id = job.meeting.id();
    m_state.queue.append({id, std::move(job)});
    publish();
}

MeetingPipeline::Removal MeetingPipeline::removeMeetings(const QSet<QUuid> &meetingIDs)
{
    Removal removal;
    removal.droppedJobs = int(m_state.queue.removeIf([&meetingIDs](const State::Entry &entry) { return meetingIDs.contains(entry.id); }));
    publish();
    const auto postCall = m_state.transcribing.constFind(PipelineLane::postCall);
    if (postCall != m_state.transcribing.cend() && meetingIDs.contains(*postCall)) {
        m_transcriptionCancellation.cancel();
        removal.cancelledMeetingID = *postCall;
    }
    return removal;
}

void MeetingPipeline::setTranscribing(PipelineLane lane, const std::optional<QUuid> &meetingID)
{
    if (meetingID)
        m_state.transcribing.insert(lane, *meetingID);
    else
        m_state.transcribing.remove(lane);
    publish();
}

void MeetingPipeline::setDraining(bool draining)
{
    m_state.isDraining = draining;
    publish();
}

CancellationToken MeetingPipeline::beginTranscription()
{
    m_transcriptionCancellation = CancellationSource();
    return m_transcriptionCancellation.token();
}

CancellationToken MeetingPipeline::beginReprocessing()
{
    m_reprocessCancellation = CancellationSource();
    return m_reprocessCancellation.token();
}

bool MeetingPipeline::startDraining()
{
    if (m_state.isDraining || !m_drain)
        return false;
    m_drain(*this);
    return true;
}

} // namespace sayloom

#pragma once

#include "appstate/PipelineState.h"
#include "foundation/Cancellation.h"
#include "records/Meeting.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace sayloom {

// The transcription job queue on the main thread. This side keeps the queue and the lanes and
// tells its host after every change; the drain that processes the jobs is installed by the
// processing pipeline (`setDrain`).
class MeetingPipeline {
public:
    struct Job {
        Meeting meeting;
        std::optional<QString> micURL;
        std::optional<QString> systemURL;
    };
    using State = PipelineState<Job>;

    // Told after every change of the state; set once by the application state.
    using Host = std::function<void(const State &)>;
    void setHost(Host host) { m_host = std::move(host); }

    const State &state() const { return m_state; }

    // Appends the job and tells the host; does not start processing.
    void enqueue(Job job);

    struct Removal {
        int droppedJobs = 0;
        std::optional<QUuid> cancelledMeetingID;   // the post-call transcription that was cancelled
    };
    // Drops the queued jobs of these meetings (the others keep their order) and cancels the
    // post-call transcription when it works on one of them.
    Removal removeMeetings(const QSet<QUuid> &meetingIDs);

    // The lanes, for the drain: a lane starts or ends its transcription.
    void setTranscribing(PipelineLane lane, const std::optional<QUuid> &meetingID);
    void setDraining(bool draining);
    // The token of the running post-call transcription; a new one for every job.
    CancellationToken beginTranscription();
    void cancelReprocessing() { m_reprocessCancellation.cancel(); }
    CancellationToken beginReprocessing();

    // The drain of the processing pipeline; none until it is installed.
    using Drain = std::function<void(MeetingPipeline &)>;
    void setDrain(Drain drain) { m_drain = std::move(drain); }
    // Starts the drain unless it runs already or none is installed; answers whether it started.
    bool startDraining();

private:
    void publish() const;

    State m_state;
    Host m_host;
    Drain m_drain;
    CancellationSource m_transcriptionCancellation;
    CancellationSource m_reprocessCancellation;
};

} // namespace sayloom

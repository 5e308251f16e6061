#pragma once

#include "appstate/PipelineState.h"
#include "foundation/Cancellation.h"
#include "records/Meeting.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <concepts>
#include <memory>
#include <optional>

namespace sayloom {

// One piece of pipeline work: a meeting and its track files.
struct MeetingPipelineJob {
    Meeting meeting;
    std::optional<QString> micURL;      // the owner's track; none for an imported file
    std::optional<QString> systemURL;   // the other side's track, or the imported file's track
};

// What the pipeline asks of its host, the application state. Every call comes on the main thread.
class MeetingPipelineHost {
public:
    using State = PipelineState<MeetingPipelineJob>;

    virtual ~MeetingPipelineHost() = default;

    // Transcribes the job's meeting in the lane; returns once the run has ended, also when it was
    // cancelled through the token.
    virtual QCoro::Task<> runJobTask(MeetingPipelineJob job, PipelineLane lane, CancellationToken cancellation) = 0;
    // The follow-up passes after every transcription, awaited in this order. The token is the
    // job's: a stopped re-recognition's passes may end early.
    virtual QCoro::Task<> autoLinkCalendar(Meeting meeting, CancellationToken cancellation) = 0;
    virtual QCoro::Task<> runAutoImprove(Meeting meeting, CancellationToken cancellation) = 0;
    virtual QCoro::Task<> runNameCueShadow(Meeting meeting, bool afterReprocess, CancellationToken cancellation) = 0;
    virtual QCoro::Task<> drainPendingImprove() = 0;
    // Told the whole state after every change, once per change.
    virtual void publishPipelineState(const State &state) = 0;
    // Empties the progress line of the lane and forgets what was last published on it.
    virtual void clearPipelineProgress(PipelineLane lane) = 0;
};

// The transcription work of the application on the main thread: a first-in, first-out queue of
// finished, re-queued and imported recordings worked off one at a time (the post-call lane), and
// re-recognitions of stored meetings beside it (the reprocess lane, one transcription at a time).
// After every transcription, in either lane, the follow-up passes run. The host is held weakly;
// the running sequences keep the pipeline itself alive, so it is only ever made by `create`.
class MeetingPipeline final : public std::enable_shared_from_this<MeetingPipeline> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using Job = MeetingPipelineJob;
    using State = PipelineState<Job>;

    static std::shared_ptr<MeetingPipeline> create() { return std::make_shared<MeetingPipeline>(Passkey()); }
    explicit MeetingPipeline(Passkey) {}
    MeetingPipeline(const MeetingPipeline &) = delete;
    MeetingPipeline &operator=(const MeetingPipeline &) = delete;

    template <class Host>
        requires std::derived_from<Host, QObject> && std::derived_from<Host, MeetingPipelineHost>
    void setHost(Host *host)
    {
        m_hostObject = host;
        m_host = host;
    }
    // From now on the pipeline works as if its host were gone.
    void clearHost()
    {
        m_hostObject.clear();
        m_host = nullptr;
    }
    MeetingPipelineHost *host() const { return m_hostObject ? m_host : nullptr; }

    const State &state() const { return m_state; }

    // Appends the job and tells the host; does not start the drain loop.
    void enqueue(Job job);

    struct Removal {
        int droppedJobs = 0;
        std::optional<QUuid> cancelledMeetingID;   // the post-call transcription that was cancelled
    };
    // Drops the queued jobs of these meetings (the others keep their order) and cancels the
    // post-call transcription when it works on one of them. The reprocess lane and the follow-up
    // passes are left alone.
    Removal removeMeetings(const QSet<QUuid> &meetingIDs);

    // Starts the drain loop of the post-call lane unless it runs already; answers whether it
    // started. The loop begins on the next turn of the event loop and ends when the queue is empty
    // or the host is gone.
    bool startDraining();

    // Starts a re-recognition of the job's meeting; false (and nothing happens) when the host is
    // gone or the reprocess lane is transcribing.
    bool reprocess(Job job);
    // Cancels the re-recognition while it transcribes; false when the lane only runs follow-up
    // passes or is idle.
    bool cancelReprocess();

private:
    static QCoro::Task<> drain(std::shared_ptr<MeetingPipeline> self);
    static QCoro::Task<> runReprocess(std::shared_ptr<MeetingPipeline> self, Job job, QUuid token,
                                      CancellationToken cancellation);
    QCoro::Task<> runJob(Job job, PipelineLane lane, CancellationToken cancellation);
    QCoro::Task<> runFollowUpPasses(Job job, bool afterReprocess, CancellationToken cancellation);
    void clearProgress(PipelineLane lane);
    void publish();

    QPointer<QObject> m_hostObject;
    MeetingPipelineHost *m_host = nullptr;
    State m_state;
    // Present while a post-call transcription runs; cancelling it cancels that job's run only.
    std::optional<CancellationSource> m_transcriptionTask;
    // The latest re-recognition's cancellation, and the token of the start that owns it.
    std::optional<CancellationSource> m_reprocessTask;
    std::optional<QUuid> m_reprocessToken;
};

} // namespace sayloom

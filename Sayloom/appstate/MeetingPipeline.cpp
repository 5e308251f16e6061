#include "MeetingPipeline.h"

#include "foundation/Log.h"
#include "foundation/UuidText.h"

#include <QCoreApplication>

#include <functional>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

// Runs the work on a later turn of the main thread's event loop, as a task of its own.
void startOnMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// `what` names the step and its meeting; the error's text follows it.
void logFailure(const QString &what, const std::exception &error)
{
    Log::write(u"Pipeline", QString(what + u": "_s + QString::fromUtf8(error.what())));
}

} // namespace

void MeetingPipeline::publish()
{
    if (MeetingPipelineHost *host = this->host())
        host->publishPipelineState(m_state);
}

void MeetingPipeline::clearProgress(PipelineLane lane)
{
    if (MeetingPipelineHost *host = this->host())
        host->clearPipelineProgress(lane);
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
        if (m_transcriptionTask)
            m_transcriptionTask->cancel();
        removal.cancelledMeetingID = *postCall;
    }
    return removal;
}

bool MeetingPipeline::startDraining()
{
    if (m_state.isDraining)
        return false;
    m_state.isDraining = true;
    publish();
    std::shared_ptr<MeetingPipeline> self = shared_from_this();
    startOnMainThread([self] { drain(self); });
    return true;
}

bool MeetingPipeline::reprocess(Job job)
{
    if (!host() || m_state.transcribing.contains(PipelineLane::reprocess))
        return false;
    m_state.transcribing.insert(PipelineLane::reprocess, job.meeting.id());
    publish();
    const QUuid token = QUuid::createUuid();
    m_reprocessToken = token;
    m_reprocessTask.emplace();
    const CancellationToken cancellation = m_reprocessTask->token();
    std::shared_ptr<MeetingPipeline> self = shared_from_this();
    startOnMainThread([self, job = std::move(job), token, cancellation] { runReprocess(self, job, token, cancellation); });
    return true;
}

bool MeetingPipeline::cancelReprocess()
{
    if (!m_state.transcribing.contains(PipelineLane::reprocess))
        return false;
    if (m_reprocessTask)
        m_reprocessTask->cancel();
    return true;
}

QCoro::Task<> MeetingPipeline::drain(std::shared_ptr<MeetingPipeline> self)
{
    MeetingPipeline &pipeline = *self;
    while (pipeline.host()) {
        std::optional<State::Entry> entry = pipeline.m_state.popFirst();
        pipeline.publish();
        if (!entry)
            break;
        // The job's transcription can be cancelled on its own (its meeting was deleted); the loop
        // goes on with the job's passes and the next job all the same.
        pipeline.m_transcriptionTask.emplace();
        const CancellationToken transcription = pipeline.m_transcriptionTask->token();
        co_await pipeline.runJob(entry->job, PipelineLane::postCall, transcription);
        pipeline.m_transcriptionTask.reset();
        pipeline.m_state.moveToPostProcessing(PipelineLane::postCall);
        pipeline.publish();
        pipeline.clearProgress(PipelineLane::postCall);
        const CancellationToken passes;
        co_await pipeline.runFollowUpPasses(entry->job, false, passes);
        pipeline.m_state.finishPostProcessing(PipelineLane::postCall, entry->id);
        pipeline.publish();
    }
    pipeline.m_state.isDraining = false;
    pipeline.publish();
}

QCoro::Task<> MeetingPipeline::runReprocess(std::shared_ptr<MeetingPipeline> self, Job job, QUuid token,
                                            CancellationToken cancellation)
{
    MeetingPipeline &pipeline = *self;
    const QUuid id = job.meeting.id();
    if (!pipeline.host()) {
        pipeline.m_state.moveToPostProcessing(PipelineLane::reprocess);
        pipeline.m_state.finishPostProcessing(PipelineLane::reprocess, id);
        co_return;
    }
    co_await pipeline.runJob(job, PipelineLane::reprocess, cancellation);
    pipeline.clearProgress(PipelineLane::reprocess);
    pipeline.m_state.moveToPostProcessing(PipelineLane::reprocess);
    pipeline.publish();
    co_await pipeline.runFollowUpPasses(job, true, cancellation);
    // A newer re-recognition, started while these passes ran, owns the handle now.
    if (pipeline.m_reprocessToken == token) {
        pipeline.m_reprocessTask.reset();
        pipeline.m_reprocessToken.reset();
    }
    pipeline.m_state.finishPostProcessing(PipelineLane::reprocess, id);
    pipeline.publish();
}

QCoro::Task<> MeetingPipeline::runJob(Job job, PipelineLane lane, CancellationToken cancellation)
{
    MeetingPipelineHost *host = this->host();
    if (!host)
        co_return;
    const QUuid id = job.meeting.id();
    try {
        co_await host->runJobTask(std::move(job), lane, std::move(cancellation));
    } catch (const std::exception &error) {
        logFailure(u"расшифровка встречи "_s + uuidText(id) + u" не удалась"_s, error);
    }
}

QCoro::Task<> MeetingPipeline::runFollowUpPasses(Job job, bool afterReprocess, CancellationToken cancellation)
{
    enum class Pass { calendar, autoImprove, nameCueShadow, pendingImprove };
    const QUuid id = job.meeting.id();
    for (const Pass pass : {Pass::calendar, Pass::autoImprove, Pass::nameCueShadow, Pass::pendingImprove}) {
        // A pass that finds the host gone is left out; the later ones too.
        MeetingPipelineHost *host = this->host();
        if (!host)
            co_return;
        try {
            switch (pass) {
            case Pass::calendar:
                co_await host->autoLinkCalendar(job.meeting, cancellation);
                break;
            case Pass::autoImprove:
                co_await host->runAutoImprove(job.meeting, cancellation);
                break;
            case Pass::nameCueShadow:
                co_await host->runNameCueShadow(job.meeting, afterReprocess, cancellation);
                break;
            case Pass::pendingImprove:
                co_await host->drainPendingImprove();
                break;
            }
        } catch (const std::exception &error) {
            logFailure(u"проход после расшифровки встречи "_s + uuidText(id) + u" не удался"_s, error);
        }
    }
}

} // namespace sayloom

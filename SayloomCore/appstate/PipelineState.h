#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <optional>

namespace sayloom {

// The two kinds of pipeline work: meetings just recorded or imported, and stored meetings being
// processed again.
enum class PipelineLane { postCall, reprocess };

// The meeting pipeline's whole bookkeeping, a plain value over its job type.
template <class Job>
struct PipelineState {
    struct Entry {
        QUuid id;
        Job job;
    };
    QList<Entry> queue;                                 // first taken first
    QMap<PipelineLane, QUuid> transcribing;             // no entry while a lane is idle
    QMap<PipelineLane, QList<QUuid>> postProcessing;    // meetings in the passes after transcription
    bool isDraining = false;

    // Takes the first queued job into the post-call lane's transcription; none when the queue is
    // empty (nothing changes then).
    std::optional<Entry> popFirst()
    {
        if (queue.isEmpty())
            return std::nullopt;
        Entry entry = queue.takeFirst();
        transcribing.insert(PipelineLane::postCall, entry.id);
        return entry;
    }
    // The lane's transcription ended: its meeting goes on to the follow-up passes.
    void moveToPostProcessing(PipelineLane lane)
    {
        const auto found = transcribing.find(lane);
        if (found == transcribing.end())
            return;
        postProcessing[lane].append(*found);
        transcribing.erase(found);
    }
    // The follow-up passes of that meeting ended; an emptied lane keeps its empty list.
    void finishPostProcessing(PipelineLane lane, const QUuid &id)
    {
        const auto found = postProcessing.find(lane);
        if (found != postProcessing.end())
            found->removeOne(id);
    }

    // The meetings the pipeline holds in any stage.
    QSet<QUuid> busyMeetingIDs() const
    {
        QSet<QUuid> ids;
        for (const Entry &entry : queue)
            ids.insert(entry.id);
        for (const QUuid &id : transcribing)
            ids.insert(id);
        for (const QList<QUuid> &lane : postProcessing) {
            for (const QUuid &id : lane)
                ids.insert(id);
        }
        return ids;
    }
};

// The meeting ids of a queue, in queue order.
template <class Entry>
QList<QUuid> queuedMeetingIDs(const QList<Entry> &queue)
{
    QList<QUuid> ids;
    ids.reserve(queue.size());
    for (const Entry &entry : queue)
        ids.append(entry.id);
    return ids;
}

// Whether a job of the queue is for this meeting.
template <class Entry>
bool queuedJobsContain(const QUuid &meetingID, const QList<Entry> &queue)
{
    return std::any_of(queue.cbegin(), queue.cend(), [&meetingID](const Entry &entry) { return entry.id == meetingID; });
}

// What the pipeline's running work is called in the quit confirmation: "расшифровка встречи" or
// "расшифровка встреч (n)" for the queue and the post-call transcription, then "повторное
// распознавание речи" for a re-transcription.
QStringList pipelineBusyDescriptions(qsizetype queuedCount, const QMap<PipelineLane, QUuid> &transcribing);

} // namespace sayloom

#include "ArchivePipelineStatus.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {
const QString preparing = u"Подготовка…"_s;
}

QString ArchivePipelineStatus::rawValue(Stage stage)
{
    switch (stage) {
    case Stage::queued: return u"queued"_s;
    case Stage::transcribing: return u"transcribing"_s;
    case Stage::reprocessing: return u"reprocessing"_s;
    case Stage::summarizing: return u"summarizing"_s;
    }
    return {};
}

std::optional<ArchivePipelineStatus::Stage> ArchivePipelineStatus::stageFromRawValue(QStringView text)
{
    for (Stage stage : {Stage::queued, Stage::transcribing, Stage::reprocessing, Stage::summarizing}) {
        if (text == rawValue(stage))
            return stage;
    }
    return std::nullopt;
}

ArchivePipelineStatus ArchivePipelineStatus::build(const Pipeline &pipeline, const QList<RecordingRow> &recordings, Date now)
{
    ArchivePipelineStatus status;
    auto add = [&status](const QUuid &id, Entry entry) {
        if (!status.entries.contains(id))
            status.entries.insert(id, std::move(entry));
    };
    if (pipeline.transcribingMeetingID)
        add(*pipeline.transcribingMeetingID, {Stage::transcribing, 0, pipeline.transcribingProgress.value_or(preparing), false});
    const qint64 offset = pipeline.transcribingMeetingID ? 1 : 0;
    const bool waits = !pipeline.transcribingMeetingID && !pipeline.isDrainingQueue && pipeline.isRecording;
    for (qsizetype i = 0; i < pipeline.queuedMeetingIDs.size(); ++i)
        add(pipeline.queuedMeetingIDs[i], {Stage::queued, i + offset, std::nullopt, waits});
    if (pipeline.reprocessingMeetingID)
        add(*pipeline.reprocessingMeetingID, {Stage::reprocessing, 0, pipeline.reprocessingProgress.value_or(preparing), false});
    for (const std::optional<QUuid> &id : {pipeline.improvingMeetingID, pipeline.summarizingMeetingID}) {
        if (id)
            add(*id, {Stage::summarizing, 0, std::nullopt, false});
    }
    if (pipeline.recordingMeetingID) {
        const QUuid id = *pipeline.recordingMeetingID;
        const RecordingRow *row = nullptr;
        for (const RecordingRow &candidate : recordings) {
            if (candidate.id == id) {
                row = &candidate;
                break;
            }
        }
        const std::optional<Date> start = row ? std::optional<Date>(row->startedAt) : pipeline.recordingStartedAt;
        if (start) {
            const double elapsed = now.secondsSince(*start);
            status.liveRecording = LiveRecording{id, *start, row ? row->app : QString(),
                                                 std::isnan(elapsed) ? 0.0 : std::max(0.0, elapsed)};
        }
    }
    for (const RecordingRow &row : recordings)
        status.recordingIDs.insert(row.id);
    if (pipeline.recordingMeetingID)
        status.recordingIDs.insert(*pipeline.recordingMeetingID);
    return status;
}

} // namespace sayloom

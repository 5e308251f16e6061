#pragma once

#include "foundation/Date.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

// A snapshot of recording and processing taken once per tool call, from which the archive tools
// tell outside clients which meetings are not ready yet and why.
struct ArchivePipelineStatus {
    // A copy of the pipeline part of the application state.
    struct Pipeline {
        std::optional<QUuid> recordingMeetingID;
        std::optional<Date> recordingStartedAt;
        bool isRecording = false;
        bool isDrainingQueue = false;
        std::optional<QUuid> transcribingMeetingID;
        std::optional<QString> transcribingProgress;
        QList<QUuid> queuedMeetingIDs;
        std::optional<QUuid> reprocessingMeetingID;
        std::optional<QString> reprocessingProgress;
        std::optional<QUuid> improvingMeetingID;
        std::optional<QUuid> summarizingMeetingID;
        bool operator==(const Pipeline &) const = default;
    };

    struct LiveRecording {
        QUuid id;
        Date startedAt;
        QString app;
        double elapsedSeconds = 0;
        bool operator==(const LiveRecording &) const = default;
    };

    // A meeting whose phase is recording.
    struct RecordingRow {
        QUuid id;
        Date startedAt;
        QString app;
    };

    enum class Stage { queued, transcribing, reprocessing, summarizing };
    static QString rawValue(Stage stage);
    static std::optional<Stage> stageFromRawValue(QStringView text);

    struct Entry {
        Stage stage = Stage::queued;
        qint64 ahead = 0;
        std::optional<QString> progress;
        bool waitsForRecording = false;
        bool operator==(const Entry &) const = default;
    };

    std::optional<LiveRecording> liveRecording;
    QSet<QUuid> recordingIDs;
    QHash<QUuid, Entry> entries;

    bool operator==(const ArchivePipelineStatus &) const = default;

    static ArchivePipelineStatus build(const Pipeline &pipeline, const QList<RecordingRow> &recordings, Date now);
};

} // namespace sayloom

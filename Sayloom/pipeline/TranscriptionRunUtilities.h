#pragma once

#include "appstate/ProcessingProgress.h"
#include "audio/TrackProbe.h"
#include "records/Meeting.h"
#include "records/MeetingPhase.h"
#include "records/Utterance.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

class ModelContext;

// Small operations the transcription run uses at several of its steps.
namespace TranscriptionRunUtilities {

// "recording", "reprocess", "improve", "scenario", "title", "summary" (and the other channels'
// names in the same form).
QString channelName(ProgressChannel channel);

// The duration of the track file in seconds, read off the main thread; none without a path or when
// it cannot be read.
QCoro::Task<std::optional<double>> trackDuration(std::optional<QString> path);

// Whether the track holds sound, is silent or cannot be read, probed off the main thread.
QCoro::Task<TrackProbe::Answer> probeTrack(QString path);

// True when the meeting no longer exists in the context; then the interruption goes to the
// recording lifecycle log. A fetch that fails is not taken for a deletion: its error is thrown.
bool meetingWasDeleted(const QUuid &meetingID, ModelContext &context, ProgressChannel channel);

// "микрофон нет, собеседники есть (3.0 МБ)".
QString tracksDescription(const std::optional<QString> &micPath, const std::optional<QString> &systemPath);

// The lines of each speaker's display name ("?" without a speaker), in input order.
QHash<QString, QList<Utterance>> utterancesBySpeakerName(const QList<Utterance> &utterances);

} // namespace TranscriptionRunUtilities

} // namespace sayloom

#pragma once

#include "records/Utterance.h"

#include <QList>
#include <QUuid>

namespace sayloom {

class ModelContext;

// Fetches of lines that merging and splitting meetings share. Both see the context's unsaved
// changes and throw `StoreError` when the store cannot be read.
namespace MeetingLineQueries {

// Every line of the meeting with this id, in no particular order.
QList<Utterance> linesOfMeeting(ModelContext &context, const QUuid &meetingID);
// The lines of the speaker with `speakerID` in the meeting with `meetingID`.
QList<Utterance> linesOfSpeaker(ModelContext &context, const QUuid &speakerID, const QUuid &meetingID);
// Some line of the speaker in that meeting has an embedding; false when the lines cannot be read.
bool hasEmbeddedLines(ModelContext &context, const QUuid &speakerID, const QUuid &meetingID);

} // namespace MeetingLineQueries

} // namespace sayloom

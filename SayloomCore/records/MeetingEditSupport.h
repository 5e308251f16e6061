#pragma once

#include "recognition/SpeakerStore.h"
#include "records/Meeting.h"
#include "records/Speaker.h"

#include <QList>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace sayloom {

class ModelContext;

// Pieces that merging and splitting meetings share.
namespace MeetingEditSupport {

// A length or shifted time that is negative or undefined counts as 0.
double notBelowZero(double seconds);

// The speakers heard in the meetings, by id, a later one with the same id replacing the earlier.
QList<Speaker> participantsById(const QList<Meeting> &meetings);

// The voiced embedding of the speaker's lines in the meeting; none when the lines give none. Lines
// that cannot be read are logged under `logType` and count as none.
std::optional<SpeakerStore::VoicedEmbedding> voicedEmbedding(ModelContext &context, const QUuid &speakerID,
                                                             const QUuid &meetingID, QStringView logType);

} // namespace MeetingEditSupport

} // namespace sayloom

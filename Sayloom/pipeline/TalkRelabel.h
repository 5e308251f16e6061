#pragma once

#include "foundation/Date.h"
#include "journal/TalkHintJournal.h"
#include "records/Speaker.h"
#include "records/Utterance.h"
#include "roster/CallRoster.h"

#include <QList>
#include <QSet>
#include <QUuid>

namespace sayloom {

class ModelContext;
class PipelineDiagnostics;

// Moves single lines of a processing run to the person the call application showed speaking, when
// the roster attributes them with confidence and the voiceprints do not speak against it.
namespace TalkRelabel {

struct Result {
    QList<TalkHintJournal::RelabelSnap> relabels;   // in the order the lines were moved
    QList<Speaker> sources;                         // the voices that lost lines and remain
};

// Applies the call roster's relabels to the run's new lines (owner lines included) and deletes the
// voices created in this run (at or after `runStart`) that lost every line. `protectedIDs` (people
// planned from call-app names) keep their lines and receive none. Throws nothing; does not save.
Result apply(const QList<Utterance> &lines, const CallRoster &roster, const QUuid &meetingID, Date runStart,
             const QSet<QUuid> &protectedIDs, PipelineDiagnostics &diagnostics, ModelContext &context);

// After the lines are stored: each source relearns its print of this meeting from the lines it
// kept, or loses that print when it kept none. Throws nothing; does not save.
void refreshMeetingPrints(const QList<Speaker> &sources, const QUuid &meetingID, const QList<Utterance> &lines,
                          PipelineDiagnostics &diagnostics);

} // namespace TalkRelabel

} // namespace sayloom

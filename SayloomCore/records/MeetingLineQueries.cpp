#include "records/MeetingLineQueries.h"

#include "foundation/Log.h"
#include "store/ModelContext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::MeetingLineQueries {

QList<Utterance> linesOfMeeting(ModelContext &context, const QUuid &meetingID)
{
    FetchDescriptor<Utterance> descriptor;
    descriptor.predicate = Predicate::equal(u"meeting.id"_s, meetingID);
    return context.fetch(descriptor);
}

QList<Utterance> linesOfSpeaker(ModelContext &context, const QUuid &speakerID, const QUuid &meetingID)
{
    FetchDescriptor<Utterance> descriptor;
    descriptor.predicate = Predicate::equal(u"speaker.id"_s, speakerID) && Predicate::equal(u"meeting.id"_s, meetingID);
    return context.fetch(descriptor);
}

bool hasEmbeddedLines(ModelContext &context, const QUuid &speakerID, const QUuid &meetingID)
{
    QList<Utterance> lines;
    try {
        lines = linesOfSpeaker(context, speakerID, meetingID);
    } catch (const StoreError &error) {
        Log::write(u"MeetingLineQueries", QString(u"lines of a speaker unreadable: "_s + error.message()));
        return false;
    }
    return std::any_of(lines.begin(), lines.end(), [](const Utterance &line) { return line.embeddingVector().has_value(); });
}

} // namespace sayloom::MeetingLineQueries

#include "people/ProjectProfiler.h"

#include "people/MeetingDossier.h"
#include "people/PersonProfiler.h"
#include "records/Meeting.h"
#include "records/Project.h"

using namespace Qt::StringLiterals;

namespace sayloom::ProjectProfiler {

QString evidence(const QList<Meeting> &meetings)
{
    return MeetingDossier::blocks(meetings, MeetingDossier::summaryOrTranscript, maxCharsPerMeeting, maxTotalChars)
        .join(u"\n\n"_s);
}

std::optional<QString> knownFacts(const Project &project)
{
    QString note = project.note().trimmed();
    if (note.isEmpty())
        return std::nullopt;
    return note;
}

QString signature(const QList<Meeting> &meetings)
{
    return PersonProfiler::meetingsSignature(meetings);
}

} // namespace sayloom::ProjectProfiler

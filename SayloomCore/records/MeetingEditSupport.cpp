#include "records/MeetingEditSupport.h"

#include "foundation/Log.h"
#include "records/MeetingLineQueries.h"
#include "records/Utterance.h"
#include "store/ModelContext.h"

#include <QHash>

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom::MeetingEditSupport {

double notBelowZero(double seconds)
{
    return (std::isnan(seconds) || seconds < 0) ? 0.0 : seconds;
}

QList<Speaker> participantsById(const QList<Meeting> &meetings)
{
    QList<Speaker> speakers;
    QHash<QUuid, qsizetype> indexById;
    for (const Meeting &meeting : meetings) {
        for (const Speaker &speaker : liveModels(meeting.participantSpeakers())) {
            const auto found = indexById.constFind(speaker.id());
            if (found == indexById.constEnd()) {
                indexById.insert(speaker.id(), speakers.size());
                speakers.append(speaker);
            } else {
                speakers[*found] = speaker;
            }
        }
    }
    return speakers;
}

std::optional<SpeakerStore::VoicedEmbedding> voicedEmbedding(ModelContext &context, const QUuid &speakerID,
                                                             const QUuid &meetingID, QStringView logType)
{
    QList<Utterance> lines;
    try {
        lines = MeetingLineQueries::linesOfSpeaker(context, speakerID, meetingID);
    } catch (const StoreError &error) {
        Log::write(logType, QString(u"lines of a speaker unreadable, no voiceprint learned: "_s + error.message()));
    }
    return SpeakerStore::weightedEmbedding(lines);
}

} // namespace sayloom::MeetingEditSupport

#include "retroattach/PersonVoiceSignal.h"

#include "records/Meeting.h"
#include "records/Speaker.h"

namespace sayloom {

PersonVoiceSignal &PersonVoiceSignal::shared()
{
    static PersonVoiceSignal *instance = [] {
        qRegisterMetaType<PersonVoiceSignal::Payload>();
        return new PersonVoiceSignal;
    }();
    return *instance;
}

QSet<QUuid> PersonVoiceSignal::meetingIDs(const Speaker &speaker)
{
    QSet<QUuid> ids;
    for (const Meeting &meeting : liveModels(speaker.meetings())) {
        if (!meeting.isDeleted())
            ids.insert(meeting.id());
    }
    return ids;
}

void PersonVoiceSignal::post(const QUuid &personID, const QSet<QUuid> &originMeetingIDs)
{
    if (originMeetingIDs.isEmpty() || originMeetingIDs.size() > 3)
        return;
    Q_EMIT shared().posted(Payload{personID, originMeetingIDs});
}

} // namespace sayloom

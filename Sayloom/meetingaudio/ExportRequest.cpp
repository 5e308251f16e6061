#include "meetingaudio/ExportRequest.h"

#include "capture/MeetingTrackFiles.h"
#include "records/Records.h"

namespace sayloom {

MeetingAudioExportRequest exportRequestFor(const Meeting &meeting)
{
    QStringList names;
    for (const Speaker &speaker : meeting.participantSpeakers())
        names.append(speaker.name());
    return MeetingAudioExportRequest{MeetingTrackFiles::micTrackURL(meeting),
                                     MeetingTrackFiles::trackURL(meeting, MeetingTrackFiles::systemFileName),
                                     MeetingAudioMixdown::Metadata{meeting.title(), meeting.startedAt(), names},
                                     meeting.micGate()};
}

} // namespace sayloom

#pragma once

#include "meetingaudio/RecordingImport.h"

#include <QCoroTask>
#include <QList>

namespace sayloom {

class AppState;
class Meeting;

namespace MeetingMerging {

// Whether nothing holds the meeting: not transcribing or queued, not claimed by the language-model
// pass, not being recorded.
bool isFreeForMerge(const AppState &state, const Meeting &meeting);

// Joins two or more finished meetings into the earliest: one joined microphone and one joined
// system track replace its tracks (all or nothing, together with the records' merge), the later
// meetings' records move onto the joined timeline, and the later meetings are deleted. Refusals
// are alerts; failures are shown and leave the meetings and their tracks as they were.
QCoro::Task<> mergeMeetings(AppState &state, QList<Meeting> meetings, RecordingImport::Interaction interaction = {});

} // namespace MeetingMerging

} // namespace sayloom

#pragma once

#include "meetingaudio/RecordingImport.h"

#include <QCoroTask>

namespace sayloom {

class AppState;
class Meeting;

namespace MeetingSplitting {

// Cuts a finished meeting in two at `at` seconds: the tail's audio goes into a new folder and a
// new meeting with the lines from `at` on, the head's audio replaces the meeting's tracks. Refusals
// are alerts; a failure before the records change leaves everything as it was, a tail that cannot
// be moved removes the new folder, and a head that cannot be installed is reported (the first
// part keeps its full audio).
QCoro::Task<> splitMeeting(AppState &state, Meeting meeting, double at, RecordingImport::Interaction interaction = {});

} // namespace MeetingSplitting

} // namespace sayloom

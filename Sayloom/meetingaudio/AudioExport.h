#pragma once

#include "meetingaudio/RecordingImport.h"

#include <QCoroTask>
#include <QString>

namespace sayloom {

class AppState;
class Meeting;

namespace AudioExport {

// Writes the meeting's audio as one .m4a at `destination`: refused while another export runs or
// the meeting is being recorded (an informational alert) and for a meeting without tracks (an
// error alert); otherwise registered as the state's audio export with its progress line, mixed on
// a worker, staged beside the destination and renamed over it. `AppState::cancelAudioExport` (or
// deleting the meeting) stops it silently; other failures are shown, the destination untouched.
QCoro::Task<> exportAudio(AppState &state, Meeting meeting, QString destination,
                          RecordingImport::Interaction interaction = {});

} // namespace AudioExport

} // namespace sayloom

// The application state's handlers of recording events that the start-up wiring installs: the
// recorder's callbacks, the launch recovery, the 30 s tick, the sleep handler and the exclusions
// observer. The recording flow completes them here.

#include "AppState.h"

#include "appstate/LaunchCleanup.h"
#include "settings/AppSettings.h"

namespace sayloom {

void AppState::installRecorderCallbacks()
{
    // In this order, each holding the state weakly (the recording flow's handlers):
    // onMicCaptureFailed, onMicCaptureRecovered, onDiskWriteFailed, onSystemCaptureFailed,
    // onSystemCaptureRecovered, onSystemTrackStarted (to the speaker-cue recorder),
    // onMicPermissionDenied.
}

void AppState::recoverInterruptedRecordings()
{
    LaunchCleanup::clearFalseInterruptedMarks(mainContext());
    LaunchCleanup::removeAbandonedImportFolders(AppSettings::StorageLocation::current().recordingsRoot);
    // Then interrupted recordings are re-queued or marked (the recording flow).
}

void AppState::limitsTick()
{
    // The recording-length reminder and automatic stop (the recording flow).
}

QCoro::Task<> AppState::stopForSystemSleep()
{
    // Nothing records until the recording flow lands, so nothing is to be stopped.
    if (!AppSettings::finalizeOnSleep() || m_status != RecordingStatus::recording)
        co_return;
}

void AppState::recheckMicHolders()
{
    // A fresh holder snapshot evaluated against the changed exclusions (call detection).
}

} // namespace sayloom

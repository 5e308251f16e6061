#pragma once

#include "meetingaudio/MeetingAudioMixdown.h"

namespace sayloom {

// What one export of a meeting's audio needs; no store object, so it can travel to a worker.
struct MeetingAudioExportRequest {
    std::optional<QString> mic;
    std::optional<QString> system;
    MeetingAudioMixdown::Metadata metadata;
    std::optional<MicEchoGate> gate;
};

namespace MeetingAudioExport {

// Exports into a hidden ".sayloom-export-<UUID>.m4a" beside the destination and renames it over
// the destination in one step, so an existing file is replaced only by a complete one and a
// failed export leaves it as it was. Throws the mixdown's errors, `CancellationError`, or a
// `SimpleError` when the rename fails; the scratch file never remains.
void exportToFile(const MeetingAudioExportRequest &request, const QString &destination,
                  const MeetingAudioMixdown::Progress &progress = {}, const CancellationToken &token = {});

} // namespace MeetingAudioExport

} // namespace sayloom

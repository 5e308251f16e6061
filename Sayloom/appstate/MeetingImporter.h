#pragma once

#include "foundation/Date.h"
#include "records/Meeting.h"

#include <QString>

#include <optional>

namespace sayloom {

// The records that pass between the import of an audio or video file and the meeting pipeline.
struct MeetingImporter {
    // How a file is imported.
    struct Options {
        bool allowDuplicate = false;          // import a file already in the archive again
        bool allowSilent = false;             // keep a file without audible sound
        std::optional<Date> startedAt;        // none: taken from the file
        std::optional<QString> sourceName;    // none: the file's name
        bool operator==(const Options &) const = default;
    };

    // One imported file: its new meeting and the audio track prepared in the meeting's folder.
    struct Imported {
        Meeting meeting;
        QString trackURL;
    };
};

} // namespace sayloom

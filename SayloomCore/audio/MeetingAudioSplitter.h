#pragma once

#include <QString>

#include <optional>

namespace sayloom::MeetingAudioSplitter {

// One part of a split meeting's audio: its two track files, each absent when the meeting had no
// such track.
struct Half {
    std::optional<QString> micURL;
    std::optional<QString> systemURL;
    bool operator==(const Half &) const = default;
};

} // namespace sayloom::MeetingAudioSplitter

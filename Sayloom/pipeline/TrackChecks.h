#pragma once

#include "audio/TrackProbe.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom {

// The look at the two track files before anything is recognised: their lengths against the
// call's, and what to do with a meeting in which neither track holds sound.
namespace TrackChecks {

inline constexpr double minCallSeconds = 30.0;
inline constexpr double micShortShare = 0.1;
inline constexpr double systemShortShare = 0.5;
inline constexpr double outageSeconds = 10.0;

struct Lengths {
    bool micTruncated = false;
    bool systemTruncated = false;
    QStringList lines;   // warnings for the diagnostic log, in order
    bool operator==(const Lengths &) const = default;
};

// The truncation flags and warnings from the two durations (none: unreadable or missing), the
// call's length and the seconds the system capture was out.
Lengths checkLengths(std::optional<double> micDuration, std::optional<double> systemDuration, double callDuration,
                     double systemGapSeconds);

// What the run knows when it decides about an empty meeting.
struct EmptyMeetingFacts {
    bool micSilent = false;       // absent or silent; an unreadable track is not silent
    bool systemSilent = false;
    bool diskWriteFailed = false;
    bool isReprocess = false;
    bool deleteJunkMeetings = true;
    bool hasUserContent = false;
    bool importedMixedTrack = false;
    double systemGapSeconds = 0;
};

struct EmptyMeetingDecision {
    bool deleteMeeting = false;
    QStringList lines;   // for the diagnostic log, in order
    bool operator==(const EmptyMeetingDecision &) const = default;
};

EmptyMeetingDecision emptyMeetingDecision(const EmptyMeetingFacts &facts);

// "нет пригодной речи" lines and the line of a track that cannot be read.
QString micSkipLine(bool present, const std::optional<TrackProbe::Answer> &answer);
QString systemSkipLine(bool present, const std::optional<TrackProbe::Answer> &answer);

} // namespace TrackChecks

} // namespace sayloom

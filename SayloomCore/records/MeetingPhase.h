#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

// Where a meeting stands between capture and a finished transcript; stored as its raw text in
// `Meeting::processingState` and read through `Meeting::phase`.
enum class MeetingPhase { recording, processing, recorded, done };

namespace MeetingPhases {
// "recording", "processing", "recorded", "done".
QString rawValue(MeetingPhase phase);
// The phase whose raw value equals `text` exactly (case-sensitive, no trimming); none otherwise.
std::optional<MeetingPhase> fromRawValue(QStringView text);
// The four phases in the order above.
QList<MeetingPhase> allCases();
} // namespace MeetingPhases

inline size_t qHash(MeetingPhase phase, size_t seed = 0)
{
    return qHash(MeetingPhases::rawValue(phase), seed);
}

} // namespace sayloom

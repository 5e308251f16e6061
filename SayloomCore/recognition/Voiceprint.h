#pragma once

#include <QList>
#include <QUuid>

#include <optional>

namespace sayloom {

// One voiceprint of a person: a voice embedding and the meeting it was taken from (none for
// prints of unknown origin). Equal when the vectors are equal value by value and the meeting ids
// are equal.
struct Voiceprint {
    QList<float> embedding;
    std::optional<QUuid> meetingID;

    bool operator==(const Voiceprint &) const = default;
};

} // namespace sayloom

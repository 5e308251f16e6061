#pragma once

#include "interfacekit/SpeakerPalette.h"
#include "records/MeetingColorAssignment.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

namespace sayloom {

class Speaker;

// The colour slots of the voices of the meeting shown: up to ten known voices get distinct
// categorical colours near their own, unnamed voices neutral shades, the rest their own colour.
// The default value (outside a meeting) has no slots, so everyone keeps the own colour.
struct MeetingSpeakerColors {
    QHash<QUuid, MeetingColorAssignment::Slot> slots;
    // Fingerprint of the slots (seeded per process; compared within one run only).
    size_t signature = 0;

    // From the meeting's speakers in the order that decides who gets the categorical colours.
    static MeetingSpeakerColors build(const QList<Speaker> &speakers);

    // The categorical or neutral colour of the id's slot; none for `own`, no slot or no id.
    std::optional<SpeakerColor> color(const std::optional<QUuid> &id) const;
    // `color` of the speaker's id, else its own palette colour.
    SpeakerColor resolvedColor(const Speaker &speaker) const;
    // The colour of a line's speaker; the secondary colour without one.
    SpeakerColor colorOf(const std::optional<Speaker> &speaker) const;

    bool operator==(const MeetingSpeakerColors &other) const
    {
        return signature == other.signature && slots == other.slots;
    }
};

} // namespace sayloom

#pragma once

#include <QString>

#include <optional>

namespace sayloom {

// One participant tile of a call page as the cue sources report it.
struct BridgeTile {
    QString key;                  // the tile's identity within its page
    std::optional<QString> name;  // the participant name shown on the tile
    std::optional<bool> local;    // the user's own tile; none when the source does not tell
    bool dominant = false;        // the page marks this tile as the dominant speaker
    bool active = false;          // the tile's speaking indicator is lit

    bool operator==(const BridgeTile &) const = default;
};

} // namespace sayloom

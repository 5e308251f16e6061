#pragma once

#include <QHash>
#include <QList>
#include <QUuid>

#include <array>
#include <variant>

namespace sayloom {

class Speaker;

// Which colour slot each speaker of one meeting gets: a categorical colour (10, each to at most
// one speaker, the free one whose hue is closest to the person's own colour), a neutral shade for
// unnamed voices (4, in rotation), or the person's own colour once the categorical ones are taken.
namespace MeetingColorAssignment {

struct Categorical {
    int index = 0;   // 0 ... 9
    bool operator==(const Categorical &) const = default;
};
struct Neutral {
    int index = 0;   // 0 ... 3
    bool operator==(const Neutral &) const = default;
};
struct Own {
    bool operator==(const Own &) const = default;
};
using Slot = std::variant<Categorical, Neutral, Own>;

// Combines the case and, for `Categorical` and `Neutral`, the index.
size_t qHash(const Slot &slot, size_t seed = 0);

struct Input {
    QUuid id;
    qint64 paletteIndex = 0;   // the person's colour in a palette of `paletteCount` evenly spaced hues
    qint64 paletteCount = 0;   // below 1: target hue 0
    bool isUnknown = false;    // an unnamed voice: neutral shade
};

// Hue of each categorical colour on a circle of circumference 1, by slot.
inline constexpr std::array<double, 10> categoricalHues = {0.0, 0.075, 0.12, 0.2, 0.33, 0.55, 0.62, 0.7, 0.79, 0.9};
inline constexpr int neutralShadeCount = 4;

// Distance of two hues on the circle, 0 ... 0.5.
double hueDistance(double a, double b);
// One slot per distinct id; the first input with an id wins and earlier inputs get closer colours.
QHash<QUuid, Slot> assign(const QList<Input> &inputs);

// A hash of the id's canonical upper-case text (64-bit FNV-1a of its UTF-8 bytes): the same in
// every run, so that a colour derived from an id does not change between launches.
quint64 stableHash(const QUuid &id);
// The person's index in a palette of `paletteCount` colours: `colorIndex` when it lies in the
// palette, else the stable hash of the id modulo the palette size (0 for an empty palette).
qint64 paletteIndex(const QUuid &id, qint64 colorIndex, qint64 paletteCount);
// The input for a speaker of the meeting: its palette index and whether it is an unnamed voice.
Input input(const Speaker &speaker, qint64 paletteCount);

} // namespace MeetingColorAssignment

} // namespace sayloom

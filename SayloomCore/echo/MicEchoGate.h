#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace sayloom {

// The microphone gate of a meeting: the stretches, in seconds from the start of the meeting's
// tracks, in which the owner's microphone is heard. Outside them the microphone track is muted
// when the meeting is played back or mixed down. Every gate made here keeps its list sorted by
// lower bound with consecutive stretches more than `mergeGap` apart.
//
// Stored in `Meeting::micGateData` as a compact UTF-8 JSON array of [lower, upper] pairs, for
// example [[0.75,3.4],[10,12.5]]; no data means no gate, an empty array a gate that never opens.
struct MicEchoGate {
    // A closed range of seconds, lower <= upper.
    struct Interval {
        double lower = 0;
        double upper = 0;
        bool operator==(const Interval &) const = default;
    };

    // One volume ramp of the microphone track; a duration of 0 or less is a jump at `start`.
    struct Ramp {
        double start = 0;
        double duration = 0;
        float from = 0;
        float to = 0;
        bool operator==(const Ramp &) const = default;
    };

    // One joined piece for `concatenated` (defined below).
    struct Piece;

    static constexpr double mergeGap = 0.16;        // gap of every normalisation but speech
    static constexpr double padBefore = 0.25;       // speech span widened before ...
    static constexpr double padAfter = 0.4;         // ... and after
    static constexpr double speechMergeGap = 1.0;   // gap of a gate built from speech
    static constexpr double rampLength = 0.08;      // fade in and fade out

    QList<Interval> open;

    MicEchoGate() = default;
    // A gate holding `intervals` normalised with the 0.16 s gap.
    explicit MicEchoGate(const QList<Interval> &intervals);

    bool operator==(const MicEchoGate &) const = default;

    // Sorted by lower bound (equal lower bounds keep their order); an interval starting at most
    // `gap` after the previous one's upper bound joins it.
    static QList<Interval> normalized(QList<Interval> intervals, double gap);

    // The stored form read back; none for no bytes or bytes that are not a JSON array of arrays of
    // numbers. Pairs that are not exactly two numbers, or whose lower bound is above the upper
    // one, are skipped.
    static std::optional<MicEchoGate> decode(const std::optional<QByteArray> &data);
    // The stored form; none when a bound is not a finite number.
    std::optional<QByteArray> encoded() const;

    // The gate of the owner's speech spans: each widened by `padBefore` (not below 0) and
    // `padAfter`, merged across gaps of up to `speechMergeGap`. Spans with a non-finite bound or
    // start after end are ignored; no spans give a gate that never opens.
    static MicEchoGate fromSpeech(const QList<Interval> &spans);

    // The stretch [from, to], moved so that `from` becomes 0. Intervals that only touch the window
    // are dropped.
    MicEchoGate slice(double from, double to) const;
    MicEchoGate clipped(double from, double to) const { return slice(from, to); }
    // Every interval moved by `offset`, normalised again.
    MicEchoGate shifted(double offset) const;

    // The gate of pieces joined one after another; none when no piece had a gate. A piece without
    // a gate stays audible throughout; a piece of no positive length contributes nothing.
    static std::optional<MicEchoGate> concatenated(const QList<Piece> &pieces);
    static std::optional<MicEchoGate> merged(const QList<Piece> &pieces) { return concatenated(pieces); }

    // Whether the microphone is heard at `seconds` (both bounds of an interval count).
    bool isOpen(double seconds) const;

    // The volume curve of the microphone track: per interval a fade in ending at its lower bound
    // and a fade out starting at its upper bound.
    QList<Ramp> ramps() const;
};

// One joined piece: its gate (if it had one), where it starts on the joined timeline and how long
// it is.
struct MicEchoGate::Piece {
    std::optional<MicEchoGate> gate;
    double offset = 0;
    double length = 0;
};

} // namespace sayloom

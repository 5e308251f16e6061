#pragma once

#include "live/LiveCueBuffer.h"
#include "live/LiveSpeaker.h"
#include "speech/TranscriptSegment.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Who spoke a phrase of the system track, from the call application's speaking cues alone, and
// where to cut the phrase when the speaking participant changes inside it. Pure functions of their
// inputs; times are seconds since the recording's time origin `t0` (host-clock seconds).
namespace sayloom::LiveSpeakerLabeler {

// A stretch in which one participant was the only one speaking, clipped to the phrase, with the
// moment its speaking indicator came on (where a cut goes).
struct Turn {
    QString name;
    double start = 0;
    double end = 0;
    double onset = 0;
    bool operator==(const Turn &) const = default;
};

using Piece = std::pair<LiveSpeaker, QList<TranscriptSegment>>;

// `named` when one participant spoke alone for at least 60 % of the judged span (the phrase
// without its first half second, but at least its last 0.3 s), `several` when two or more others
// spoke at once for at least half of it, `unknown` otherwise. Never `owner`.
LiveSpeaker label(const QList<LiveCueBuffer::Cue> &cues, std::optional<double> t0,
                  const std::optional<QString> &ownerName, double start, double end);

// The phrase's segments cut by speaker turns, in time order; empty when the phrase stays one line.
QList<Piece> split(const QList<TranscriptSegment> &segments, const QList<LiveCueBuffer::Cue> &cues,
                   std::optional<double> t0, const std::optional<QString> &ownerName, double start, double end);

// The roster of the cues between 90 s before the phrase and its end (the last earlier cue carried
// to the window's start); none without an origin, for an empty phrase, without cues, for cue
// sessions that cannot be joined, or without a speaking interval.
std::optional<CallRoster> rosterWindow(const QList<LiveCueBuffer::Cue> &cues, std::optional<double> t0,
                                       const std::optional<QString> &ownerName, double start, double end);

// The turns of at least 1 s of solo speech inside [start, end]; none unless there are two.
QList<Turn> turns(const CallRoster &roster, const std::optional<QString> &ownerName, double start, double end);

// Where to cut a non-empty, time-ordered segment list for a boundary at `x`: the index of the first
// segment after the cut, preferring gaps after a sentence end, then wider gaps, near `x`.
qsizetype cutIndex(const QList<TranscriptSegment> &segments, double x);

} // namespace sayloom::LiveSpeakerLabeler

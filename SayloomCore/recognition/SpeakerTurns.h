#pragma once

#include <QList>
#include <QString>

namespace sayloom::SpeakerTurns {

// One diarized span of a track, in seconds from the track's start.
struct Span {
    double start = 0;
    double end = 0;
    QString speakerId;
    bool operator==(const Span &) const = default;
};

// A continuous stretch of one speaker.
struct Turn {
    double start = 0;
    double end = 0;
    QString speakerId;
    bool operator==(const Turn &) const = default;
};

// Joins the spans, in time order, into turns: a span extends the last turn when it has the same
// speaker and starts at most `maxGap` seconds after that turn's end; otherwise it opens a new turn.
// Empty, reversed and NaN spans are dropped.
QList<Turn> merge(const QList<Span> &spans, double maxGap);

} // namespace sayloom::SpeakerTurns

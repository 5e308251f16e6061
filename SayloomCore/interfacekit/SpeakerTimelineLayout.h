#pragma once

#include "interfacekit/MeetingSpeakerColors.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace sayloom {

class Speaker;
class Utterance;

// The model under the speaker timeline: lines become non-overlapping spans, spans coloured and
// named blocks; a position on the track maps to a time and to the block under it.
namespace SpeakerTimelineLayout {

struct Span {
    int index = 0;   // position of the line in the list the timeline was given
    double start = 0;
    double end = 0;
    bool operator==(const Span &) const = default;
};

// The length the track divides by: the duration, at least 0.1 s (audio not loaded yet is 0).
double effectiveTotal(double duration);
// Lines sorted by start (stable); each cut where the next one begins, the last at the total;
// lines left without length are dropped.
QList<Span> spans(const QList<std::pair<double, double>> &lines, double total);

} // namespace SpeakerTimelineLayout

struct TimelineBlock {
    double start = 0;
    double end = 0;
    SpeakerColor color;
    QString name;
    bool operator==(const TimelineBlock &) const = default;
};

struct TimelineBlockKey {
    qint64 signature = 0;
    double total = 0;
    size_t appearance = 0;
    bool operator==(const TimelineBlockKey &) const = default;
};

// What is under the pointer on the track.
struct TimelineHover {
    QString name;
    SpeakerColor color;
    double time = 0;
    bool operator==(const TimelineHover &) const = default;
};

// The blocks of one timeline, rebuilt only when the lines' signature, the total or the look of
// the participants changes. Changes in the lines themselves are seen only through the signature.
class TimelineBlockCache {
public:
    const QList<TimelineBlock> &blocks(const QList<Utterance> &utterances, double duration, qint64 signature,
                                       const QList<Speaker> &participants, const MeetingSpeakerColors &colors);
    const std::optional<TimelineBlockKey> &key() const { return m_key; }
    const QList<TimelineBlock> &cachedBlocks() const { return m_blocks; }
    // How many times the blocks were built (for views and tests that check reuse).
    int rebuildCount() const { return m_rebuildCount; }

    static size_t appearanceHash(const QList<Speaker> &participants, const MeetingSpeakerColors &colors);
    static TimelineBlock block(const Utterance &line, const SpeakerTimelineLayout::Span &span, const MeetingSpeakerColors &colors);

private:
    std::optional<TimelineBlockKey> m_key;
    QList<TimelineBlock> m_blocks;
    int m_rebuildCount = 0;
};

namespace SpeakerTimelineLayout {

// Time under x on a track `width` wide: total × x / width clamped to 0 ... 1; 0 for no width.
double time(double x, double width, double total);
// The first block with start <= t < end under x, else "Тишина" in the secondary colour.
TimelineHover hover(double x, double width, double total, const QList<TimelineBlock> &blocks);

} // namespace SpeakerTimelineLayout

} // namespace sayloom

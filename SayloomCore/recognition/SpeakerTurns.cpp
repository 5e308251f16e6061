#include "recognition/SpeakerTurns.h"

#include <algorithm>

namespace sayloom::SpeakerTurns {

QList<Turn> merge(const QList<Span> &spans, double maxGap)
{
    // Dropping the unusable spans before the sort keeps NaN starts out of the comparisons; the
    // turns are the same as when they are skipped after it.
    QList<Span> ordered;
    for (const Span &span : spans) {
        if (span.start < span.end)
            ordered.append(span);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
    QList<Turn> turns;
    for (const Span &span : ordered) {
        if (!turns.isEmpty()) {
            Turn &last = turns.last();
            if (last.speakerId == span.speakerId && span.start - last.end <= maxGap) {
                last.end = std::max(last.end, span.end);
                continue;
            }
        }
        turns.append(Turn{span.start, span.end, span.speakerId});
    }
    return turns;
}

} // namespace sayloom::SpeakerTurns

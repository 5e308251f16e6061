#include "editing/SplitPoint.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sayloom::SplitPoint {

QList<Boundary> boundaries(const QList<Span> &spans)
{
    QList<Boundary> result;
    if (spans.size() < 2)
        return result;
    QList<Span> sorted = spans;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Span &a, const Span &b) { return a.start < b.start; });

    double overallEnd = -std::numeric_limits<double>::infinity();
    for (const Span &span : sorted)
        overallEnd = std::max(overallEnd, span.end);

    // The running maximum of the ends of every span but the last, each value once, ascending.
    QList<double> candidates;
    double runningEnd = -std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i + 1 < sorted.size(); ++i) {
        runningEnd = std::max(runningEnd, sorted[i].end);
        candidates.append(runningEnd);
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    for (double candidate : candidates) {
        if (!(candidate > 0 && candidate < overallEnd))
            continue;
        const auto firstAfter = std::partition_point(sorted.cbegin(), sorted.cend(),
                                                     [candidate](const Span &span) { return span.start < candidate; });
        const qsizetype aCount = firstAfter - sorted.cbegin();
        if (aCount == 0 || aCount == sorted.size())
            continue;
        result.append({candidate, sorted[aCount].start - candidate, int(aCount)});
    }
    return result;
}

std::optional<Boundary> nearestBoundary(const QList<Span> &spans, double moment)
{
    std::optional<Boundary> best;
    for (const Boundary &boundary : boundaries(spans)) {
        if (!best || std::abs(boundary.cut - moment) < std::abs(best->cut - moment))
            best = boundary;
    }
    return best;
}

} // namespace sayloom::SplitPoint

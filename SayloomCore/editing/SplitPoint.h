#pragma once

#include <QList>

#include <optional>

namespace sayloom {

// The places where a meeting can be cut in two: the moments at which a run of lines, taken in
// order of their starts, has ended, with the pause to the next line.
namespace SplitPoint {

struct Span {
    double start = 0; // seconds
    double end = 0;
    bool operator==(const Span &) const = default;
};

struct Boundary {
    double cut = 0;   // the end of a line, seconds
    double pause = 0; // from the cut to the start of the first line after it (0 or more)
    int aCount = 0;   // the lines that start before the cut: the first part
    bool operator==(const Boundary &) const = default;
};

// The cuts in ascending order; never at 0 or at the end of the meeting, and never before every
// line or after every line has started. Empty for fewer than 2 spans.
QList<Boundary> boundaries(const QList<Span> &spans);
// The boundary whose cut is nearest to `moment`; the earlier of equally near ones.
std::optional<Boundary> nearestBoundary(const QList<Span> &spans, double moment);

} // namespace SplitPoint

} // namespace sayloom

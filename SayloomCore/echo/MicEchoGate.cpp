#include "echo/MicEchoGate.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sayloom {

MicEchoGate::MicEchoGate(const QList<Interval> &intervals) : open(normalized(intervals, mergeGap)) {}

QList<MicEchoGate::Interval> MicEchoGate::normalized(QList<Interval> intervals, double gap)
{
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const Interval &a, const Interval &b) { return a.lower < b.lower; });
    QList<Interval> result;
    result.reserve(intervals.size());
    for (const Interval &interval : intervals) {
        if (!result.isEmpty() && interval.lower <= result.last().upper + gap) {
            result.last().upper = std::max(result.last().upper, interval.upper);
            continue;
        }
        result.append(interval);
    }
    return result;
}

std::optional<MicEchoGate> MicEchoGate::decode(const std::optional<QByteArray> &data)
{
    if (!data)
        return std::nullopt;
    nlohmann::json document = nlohmann::json::parse(data->constBegin(), data->constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_array())
        return std::nullopt;
    QList<Interval> intervals;
    for (const nlohmann::json &element : document) {
        if (!element.is_array())
            return std::nullopt;
        for (const nlohmann::json &number : element) {
            if (!number.is_number())
                return std::nullopt;
        }
        if (element.size() != 2)
            continue;
        double lower = element[0].get<double>();
        double upper = element[1].get<double>();
        if (!(lower <= upper))
            continue;
        intervals.append({lower, upper});
    }
    MicEchoGate gate;
    gate.open = normalized(intervals, mergeGap);
    return gate;
}

namespace {

// The shortest text that reads back to the same double ("10", "0.75", "1e+21").
bool appendNumber(QByteArray &out, double value)
{
    if (!std::isfinite(value))
        return false;
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return false;
    out.append(buffer, end - buffer);
    return true;
}

} // namespace

std::optional<QByteArray> MicEchoGate::encoded() const
{
    QByteArray out;
    out.append('[');
    for (qsizetype i = 0; i < open.size(); ++i) {
        if (i > 0)
            out.append(',');
        out.append('[');
        if (!appendNumber(out, open[i].lower))
            return std::nullopt;
        out.append(',');
        if (!appendNumber(out, open[i].upper))
            return std::nullopt;
        out.append(']');
    }
    out.append(']');
    return out;
}

MicEchoGate MicEchoGate::fromSpeech(const QList<Interval> &spans)
{
    QList<Interval> widened;
    widened.reserve(spans.size());
    for (const Interval &span : spans) {
        if (!std::isfinite(span.lower) || !std::isfinite(span.upper) || span.lower > span.upper)
            continue;
        widened.append({std::max(span.lower - padBefore, 0.0), span.upper + padAfter});
    }
    MicEchoGate gate;
    gate.open = normalized(widened, speechMergeGap);
    return gate;
}

MicEchoGate MicEchoGate::slice(double from, double to) const
{
    QList<Interval> kept;
    for (const Interval &interval : open) {
        double lower = std::max(interval.lower, from);
        double upper = std::min(interval.upper, to);
        if (lower < upper)
            kept.append({lower - from, upper - from});
    }
    MicEchoGate gate;
    gate.open = normalized(kept, mergeGap);
    return gate;
}

MicEchoGate MicEchoGate::shifted(double offset) const
{
    QList<Interval> moved;
    moved.reserve(open.size());
    for (const Interval &interval : open)
        moved.append({interval.lower + offset, interval.upper + offset});
    MicEchoGate gate;
    gate.open = normalized(moved, mergeGap);
    return gate;
}

std::optional<MicEchoGate> MicEchoGate::concatenated(const QList<Piece> &pieces)
{
    bool anyGate = std::any_of(pieces.begin(), pieces.end(), [](const Piece &piece) { return piece.gate.has_value(); });
    if (!anyGate)
        return std::nullopt;
    QList<Interval> joined;
    for (const Piece &piece : pieces) {
        if (!(piece.length > 0))
            continue;
        if (!piece.gate) {
            joined.append({piece.offset, piece.offset + piece.length});
            continue;
        }
        QList<Interval> cut;
        for (const Interval &interval : piece.gate->open) {
            double lower = std::max(interval.lower, 0.0);
            double upper = std::min(interval.upper, piece.length);
            if (lower < upper)
                cut.append({lower, upper});
        }
        QList<Interval> moved;
        for (const Interval &interval : normalized(cut, mergeGap))
            moved.append({interval.lower + piece.offset, interval.upper + piece.offset});
        joined += normalized(moved, mergeGap);
    }
    MicEchoGate gate;
    gate.open = normalized(joined, mergeGap);
    return gate;
}

bool MicEchoGate::isOpen(double seconds) const
{
    auto found = std::lower_bound(open.begin(), open.end(), seconds,
                                  [](const Interval &interval, double t) { return interval.upper < t; });
    return found != open.end() && found->lower <= seconds;
}

QList<MicEchoGate::Ramp> MicEchoGate::ramps() const
{
    QList<Ramp> result;
    result.reserve(open.size() * 2);
    double earliest = 0;
    for (const Interval &interval : open) {
        double fadeInStart = std::min(interval.lower, std::max(earliest, interval.lower - rampLength));
        result.append({fadeInStart, interval.lower - fadeInStart, 0.0f, 1.0f});
        result.append({interval.upper, rampLength, 1.0f, 0.0f});
        earliest = interval.upper + rampLength;
    }
    return result;
}

} // namespace sayloom

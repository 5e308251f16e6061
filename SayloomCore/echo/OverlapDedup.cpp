#include "echo/OverlapDedup.h"

#include "recognition/VoiceEmbedding.h"

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace Qt::StringLiterals;

namespace sayloom::OverlapDedup {

namespace {

bool matchWithin(const EchoDedup::Word &a, const EchoDedup::Word &b, double window)
{
    return std::abs(a.time - b.time) <= window && EchoDedup::wordsMatch(a, b);
}

// The pairs split into runs: a pair continues a run while both of its indices stay within
// `maxGapInCut` + 1 of the previous pair's.
QList<QList<Pair>> runsOf(const QList<Pair> &pairs, const Params &params)
{
    QList<QList<Pair>> runs;
    for (const Pair &pair : pairs) {
        if (!runs.isEmpty()) {
            const Pair &previous = runs.last().last();
            if (pair.first - previous.first <= params.maxGapInCut + 1
                && pair.second - previous.second <= params.maxGapInCut + 1) {
                runs.last().append(pair);
                continue;
            }
        }
        runs.append({pair});
    }
    return runs;
}

bool qualifies(const QList<Pair> &run, const QList<EchoDedup::Word> &first, const Params &params)
{
    if (run.size() < params.minMatchedWords)
        return false;
    return std::any_of(run.cbegin(), run.cend(), [&](const Pair &pair) {
        return EchoDedup::characterCount(first[pair.first].norm) >= params.contentWordLength;
    });
}

// The working state of one call.
struct State {
    QList<Line> lines;
    QList<std::optional<TranscriptSegment>> segments;
    QList<QList<EchoDedup::Word>> words;
    Voice voice;
};

// (removed, kept, basis) for the scanned line e and the later line l.
std::tuple<qsizetype, qsizetype, Basis> decide(qsizetype e, qsizetype l, const State &state)
{
    if (const std::optional<float> scoreE = state.voice.score(e, state.lines[l].speaker)) {
        if (const std::optional<float> scoreL = state.voice.score(l, state.lines[e].speaker)) {
            if (*scoreE >= *scoreL)
                return {e, l, Basis::voice};
            return {l, e, Basis::voice};
        }
    }
    const TranscriptSegment &segmentE = *state.segments[e];
    const TranscriptSegment &segmentL = *state.segments[l];
    const double durationE = segmentE.end - segmentE.start;
    const double durationL = segmentL.end - segmentL.start;
    if (durationE < durationL)
        return {e, l, Basis::length};
    if (durationL < durationE)
        return {l, e, Basis::length};
    if (state.words[e].size() < state.words[l].size())
        return {e, l, Basis::length};
    return {l, e, Basis::length};
}

} // namespace

QString basisText(Basis basis)
{
    return basis == Basis::voice ? u"voice"_s : u"length"_s;
}

Voice::Voice(const QList<Line> &input, qint64 minimum) : lines(input), minSamples(minimum)
{
    for (const Line &line : lines) {
        if (line.embedding && !line.embedding->isEmpty()) {
            dim = line.embedding->size();
            break;
        }
    }
    if (dim == 0)
        return;
    for (const Line &line : lines) {
        if (!line.embedding || line.embedding->size() != dim)
            continue;
        std::vector<float> &sum = sums[line.speaker];
        sum.resize(static_cast<size_t>(dim), 0.0f);
        for (qsizetype i = 0; i < dim; ++i)
            sum[i] += (*line.embedding)[i];
        ++counts[line.speaker];
    }
}

std::optional<float> Voice::score(qsizetype line, const QString &speaker) const
{
    const Line &x = lines[line];
    if (dim == 0 || !x.embedding || x.embedding->size() != dim)
        return std::nullopt;
    const qint64 ownCount = counts.value(x.speaker, 0);
    const qint64 otherCount = counts.value(speaker, 0);
    if (ownCount < minSamples || otherCount < minSamples || ownCount < 2 || otherCount < 1)
        return std::nullopt;
    const std::vector<float> &ownSum = sums[x.speaker];
    const std::vector<float> &otherSum = sums[speaker];
    QList<float> own(dim), other(dim);
    for (qsizetype i = 0; i < dim; ++i) {
        own[i] = (ownSum[i] - (*x.embedding)[i]) / float(ownCount - 1);
        other[i] = otherSum[i] / float(otherCount);
    }
    const float distanceOwn = VoiceEmbedding::distance(*x.embedding, own);
    const float distanceOther = VoiceEmbedding::distance(*x.embedding, other);
    if (!std::isfinite(distanceOwn) || !std::isfinite(distanceOther))
        return std::nullopt;
    return distanceOwn - distanceOther;
}

QList<Pair> align(const QList<EchoDedup::Word> &a, const QList<EchoDedup::Word> &b, double window)
{
    QList<Pair> pairs;
    const qsizetype rows = a.size();
    const qsizetype columns = b.size();
    if (rows == 0 || columns == 0)
        return pairs;
    const qsizetype stride = columns + 1;
    std::vector<qint32> table(static_cast<size_t>((rows + 1) * stride), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> qint32 & { return table[static_cast<size_t>(i * stride + j)]; };
    for (qsizetype i = rows - 1; i >= 0; --i)
        for (qsizetype j = columns - 1; j >= 0; --j)
            at(i, j) = matchWithin(a[i], b[j], window) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    qsizetype i = 0, j = 0;
    while (i < rows && j < columns) {
        if (matchWithin(a[i], b[j], window) && at(i, j) == at(i + 1, j + 1) + 1) {
            pairs.append({i, j});
            ++i;
            ++j;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            ++j;
        } else {
            ++i;
        }
    }
    return pairs;
}

bool linesMatch(const QList<EchoDedup::Word> &a, const QList<EchoDedup::Word> &b, const Params &params)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QList<EchoDedup::Word> &shorter = b.size() < a.size() ? b : a;
    const QList<EchoDedup::Word> &longer = b.size() < a.size() ? a : b;
    if (shorter.size() > params.shortLineWords) {
        const QList<QList<Pair>> runs = runsOf(align(shorter, longer, params.wordWindow), params);
        return std::any_of(runs.cbegin(), runs.cend(),
                           [&](const QList<Pair> &run) { return qualifies(run, shorter, params); });
    }
    return std::all_of(shorter.cbegin(), shorter.cend(), [&](const EchoDedup::Word &word) {
        return std::any_of(longer.cbegin(), longer.cend(), [&](const EchoDedup::Word &other) {
            return matchWithin(word, other, params.shortWordWindow);
        });
    });
}

QList<bool> cutMask(const QList<EchoDedup::Word> &a, const QList<EchoDedup::Word> &b, const Params &params)
{
    QList<bool> mask(a.size(), false);
    if (std::min(a.size(), b.size()) > params.shortLineWords) {
        for (const QList<Pair> &run : runsOf(align(a, b, params.wordWindow), params))
            if (qualifies(run, a, params))
                for (qsizetype i = run.first().first; i <= run.last().first; ++i)
                    mask[i] = true;
        return mask;
    }
    for (const Pair &pair : align(a, b, params.shortWordWindow))
        mask[pair.first] = true;
    return mask;
}

Result run(const QList<Line> &lines, const Params &params)
{
    State state{lines, {}, {}, Voice(lines, params.minVoiceSamples)};
    for (const Line &line : lines) {
        state.segments.append(line.segment);
        state.words.append(EchoDedup::words(line.segment.text, line.segment.start, line.segment.end));
    }
    std::vector<qsizetype> order(static_cast<size_t>(lines.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return lines[a].segment.start < lines[b].segment.start; });

    Result result;
    for (size_t position = 0; position < order.size(); ++position) {
        const qsizetype e = order[position];
        for (size_t later = position + 1; later < order.size(); ++later) {
            if (!state.segments[e])
                break;
            const qsizetype l = order[later];
            if (lines[l].segment.start > state.segments[e]->end + params.timeTolerance)
                break;
            if (!state.segments[l] || lines[l].speaker == lines[e].speaker)
                continue;
            const TranscriptSegment &segmentE = *state.segments[e];
            const TranscriptSegment &segmentL = *state.segments[l];
            if (std::max(segmentE.start, segmentL.start) > std::min(segmentE.end, segmentL.end) + params.timeTolerance)
                continue;
            if (!linesMatch(state.words[e], state.words[l], params))
                continue;

            const auto [removed, kept, basis] = decide(e, l, state);
            const QList<EchoDedup::Word> &removedWords = state.words[removed];
            const QList<bool> mask = cutMask(removedWords, state.words[kept], params);
            const qint64 marked = mask.count(true);
            if (marked == 0)
                continue;
            QList<EchoDedup::Word> remaining;
            for (qsizetype i = 0; i < removedWords.size(); ++i)
                if (!mask[i])
                    remaining.append(removedWords[i]);
            const qint64 total = removedWords.size();
            const qint64 left = remaining.size();
            Removal removal{kept, removed, basis, false, marked};
            if (left < params.minKeepWords || double(left) < params.minKeepFraction * double(total)) {
                state.segments[removed].reset();
                removal.dropped = true;
                removal.removedWords = total;
            } else {
                TranscriptSegment &segment = *state.segments[removed];
                const double pad = total >= 2 ? (removedWords[1].time - removedWords[0].time) / 2 : 0.0;
                QStringList texts;
                for (const EchoDedup::Word &word : remaining)
                    texts.append(word.raw);
                segment.start = std::max(segment.start, remaining.first().time - pad);
                segment.end = std::min(segment.end, remaining.last().time + pad);
                segment.text = texts.join(QLatin1Char(' '));
                state.words[removed] = remaining;
            }
            result.removals.append(removal);
        }
    }
    result.segments = state.segments;
    return result;
}

} // namespace sayloom::OverlapDedup

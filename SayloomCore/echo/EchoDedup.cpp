#include "echo/EchoDedup.h"

#include "foundation/UnicodeText.h"
#include "people/PhoneticKey.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <vector>

namespace sayloom::EchoDedup {

namespace {

constexpr qsizetype longWordLength = 5;      // "more than 4 characters"
constexpr qsizetype stemmedWordLength = 4;

bool isLong(const Word &word)
{
    return characterCount(word.norm) >= longWordLength;
}

bool isContent(const Word &word, qint64 contentWordLength)
{
    return characterCount(word.norm) >= contentWordLength;
}

// The index of the first word at or after `time`.
qsizetype firstAtOrAfter(const QList<Word> &sorted, double time)
{
    return std::lower_bound(sorted.cbegin(), sorted.cend(), time,
                            [](const Word &word, double value) { return word.time < value; })
           - sorted.cbegin();
}

QList<Word> sortedByTime(QList<Word> words)
{
    std::stable_sort(words.begin(), words.end(), [](const Word &a, const Word &b) { return a.time < b.time; });
    return words;
}

QList<bool> maskOf(const Alignment &alignment)
{
    QList<bool> mask;
    mask.reserve(alignment.size());
    for (const std::optional<qsizetype> &index : alignment)
        mask.append(index.has_value());
    return mask;
}

} // namespace

// --- Words -----------------------------------------------------------------------------------------

qsizetype characterCount(const QString &norm)
{
    return graphemeCount(norm);
}

QString normalize(const QString &text)
{
    const QString lower = text.toLower();
    QString result;
    result.reserve(lower.size());
    for (char32_t scalar : lower.toUcs4()) {
        if (scalar == U'ё')
            scalar = U'е';
        switch (QChar::category(scalar)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            result.append(QString::fromUcs4(&scalar, 1));
            break;
        default:
            break;
        }
    }
    return result;
}

QList<Word> words(const QString &text, double start, double end)
{
    QStringList tokens;
    QString current;
    for (const char32_t scalar : text.toUcs4()) {
        if (QChar::isSpace(scalar)) {
            if (!current.isEmpty())
                tokens.append(current);
            current.clear();
        } else {
            current.append(QString::fromUcs4(&scalar, 1));
        }
    }
    if (!current.isEmpty())
        tokens.append(current);

    QList<Word> result;
    if (tokens.isEmpty())
        return result;
    const double step = std::max(end - start, 0.0) / double(tokens.size());
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        Word word;
        word.raw = tokens[i];
        word.norm = normalize(tokens[i]);
        if (word.norm.isEmpty())
            continue;
        word.time = start + step * (double(i) + 0.5);
        if (characterCount(word.norm) >= stemmedWordLength) {
            if (const std::optional<QString> key = PhoneticKey::transliterate(word.norm.toLower()))
                word.stem = PhoneticKey::dropTrailingVowels(*key);
        }
        result.append(word);
    }
    return result;
}

QList<Word> longWords(const QList<Word> &words)
{
    QList<Word> result;
    for (const Word &word : words)
        if (isLong(word))
            result.append(word);
    return sortedByTime(result);
}

bool wordsMatch(const Word &a, const Word &b)
{
    return a.norm == b.norm || (a.stem && b.stem && *a.stem == *b.stem);
}

// --- Whole tracks ----------------------------------------------------------------------------------

double estimateLag(const QList<Word> &mic, const QList<Word> &system, double maxLag)
{
    QHash<QString, std::vector<double>> systemTimes;
    for (const Word &word : system)
        if (isLong(word))
            systemTimes[word.norm].push_back(word.time);
    for (std::vector<double> &times : systemTimes)
        std::sort(times.begin(), times.end());

    QMap<qint64, qint64> votes;
    qint64 pairs = 0;
    for (const Word &word : mic) {
        if (!isLong(word))
            continue;
        const auto found = systemTimes.constFind(word.norm);
        if (found == systemTimes.cend())
            continue;
        // Only system times within ±maxLag of the word can vote.
        const std::vector<double> &times = *found;
        auto it = std::lower_bound(times.begin(), times.end(), word.time - maxLag);
        for (; it != times.end() && *it <= word.time + maxLag; ++it) {
            const double difference = word.time - *it;
            if (!(std::abs(difference) <= maxLag))
                continue;
            ++votes[static_cast<qint64>(std::round(difference / 0.1))];
            ++pairs;
        }
    }
    if (pairs < 10)
        return 0;
    std::optional<qint64> best;
    qint64 bestCount = 0;
    for (auto it = votes.cbegin(); it != votes.cend(); ++it) {
        const qint64 bin = it.key();
        const qint64 smoothed = votes.value(bin - 1, 0) + it.value() + votes.value(bin + 1, 0);
        if (!best || smoothed > bestCount || (smoothed == bestCount && std::abs(bin) < std::abs(*best))) {
            best = bin;
            bestCount = smoothed;
        }
    }
    if (double(bestCount) >= 0.3 * double(pairs))
        return double(*best) * 0.1;
    return 0;
}

std::pair<qint64, qint64> probeCounts(const QList<Word> &micLongWords, const QList<Word> &systemWords, double lag,
                                      double window)
{
    qint64 hits = 0;
    qint64 probes = 0;
    for (const Word &probe : systemWords) {
        if (!isLong(probe))
            continue;
        ++probes;
        for (qsizetype i = firstAtOrAfter(micLongWords, probe.time + lag - window);
             i < micLongWords.size() && micLongWords[i].time <= probe.time + lag + window; ++i) {
            if (wordsMatch(micLongWords[i], probe)) {
                ++hits;
                break;
            }
        }
    }
    return {hits, probes};
}

double echoShare(const QList<Word> &mic, const QList<Word> &system, double lag, double window)
{
    const auto [hits, probes] = probeCounts(longWords(mic), sortedByTime(system), lag, window);
    return probes > 0 ? double(hits) / double(probes) : 0.0;
}

Alignment align(const QList<Word> &mic, const QList<Word> &system, double lag, double window)
{
    const qsizetype rows = mic.size();
    const qsizetype columns = system.size();
    Alignment alignment(rows);
    if (rows == 0 || columns == 0)
        return alignment;
    const auto matches = [&](qsizetype i, qsizetype j) {
        return std::abs(mic[i].time - lag - system[j].time) <= window && wordsMatch(mic[i], system[j]);
    };
    const qsizetype stride = columns + 1;
    std::vector<qint32> table(static_cast<size_t>((rows + 1) * stride), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> qint32 & { return table[static_cast<size_t>(i * stride + j)]; };
    for (qsizetype i = rows - 1; i >= 0; --i)
        for (qsizetype j = columns - 1; j >= 0; --j)
            at(i, j) = matches(i, j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    qsizetype i = 0, j = 0;
    while (i < rows && j < columns) {
        if (matches(i, j) && at(i, j) == at(i + 1, j + 1) + 1) {
            alignment[i] = j;
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return alignment;
}

QList<bool> matchMask(const QList<Word> &mic, const QList<Word> &system, double lag, double window)
{
    return maskOf(align(mic, system, lag, window));
}

QList<Word> retime(const QList<Word> &mic, const Alignment &alignment, const QList<Word> &system, double lag)
{
    std::vector<qsizetype> anchors;
    for (qsizetype i = 0; i < mic.size() && i < alignment.size(); ++i)
        if (alignment[i])
            anchors.push_back(i);
    if (anchors.empty())
        return mic;
    const auto anchorTime = [&](qsizetype i) { return lag + system[*alignment[i]].time; };
    QList<Word> result = mic;
    qsizetype next = 0;   // the first anchor at or after i
    for (qsizetype i = 0; i < result.size(); ++i) {
        while (next < qsizetype(anchors.size()) && anchors[next] < i)
            ++next;
        if (next < qsizetype(anchors.size()) && anchors[next] == i) {
            result[i].time = anchorTime(i);
        } else if (next == 0) {
            const qsizetype first = anchors.front();
            result[i].time = mic[i].time + (anchorTime(first) - mic[first].time);
        } else if (next == qsizetype(anchors.size())) {
            const qsizetype last = anchors.back();
            result[i].time = mic[i].time + (anchorTime(last) - mic[last].time);
        } else {
            const qsizetype before = anchors[next - 1];
            const qsizetype after = anchors[next];
            const double a1 = anchorTime(before);
            const double a2 = anchorTime(after);
            result[i].time = a1 + (a2 - a1) * double(i - before) / double(after - before);
        }
    }
    return result;
}

QList<bool> removalMask(const QList<bool> &aligned, const QList<Word> &words, const Params &params)
{
    QList<bool> remove(words.size(), false);
    std::vector<qsizetype> positions;
    for (qsizetype i = 0; i < aligned.size() && i < words.size(); ++i)
        if (aligned[i])
            positions.push_back(i);
    size_t runStart = 0;
    while (runStart < positions.size()) {
        size_t runEnd = runStart + 1;   // one past the run's last aligned position
        while (runEnd < positions.size() && positions[runEnd] - positions[runEnd - 1] - 1 <= params.maxGapInRun)
            ++runEnd;
        const qint64 count = qint64(runEnd - runStart);
        bool hasContent = false;
        for (size_t k = runStart; k < runEnd; ++k)
            hasContent = hasContent || isContent(words[positions[k]], params.contentWordLength);
        if (count >= params.minRun && hasContent)
            for (qsizetype p = positions[runStart]; p <= positions[runEnd - 1]; ++p)
                remove[p] = true;
        runStart = runEnd;
    }
    return remove;
}

Result clean(const QList<TranscriptSegment> &micSegments, const QList<QList<Word>> &micWords,
             const QList<Word> &systemWords, const Params &params, std::optional<double> echoShare, double lag)
{
    Result result;
    result.lag = lag;
    result.echoShare = echoShare.value_or(0.0);
    for (qsizetype index = 0; index < micSegments.size(); ++index) {
        const TranscriptSegment &segment = micSegments[index];
        const QList<Word> segmentWords = index < micWords.size() ? micWords[index] : QList<Word>();
        if (systemWords.isEmpty() || segmentWords.isEmpty()) {
            result.segments.append(segment);
            continue;
        }
        const qsizetype from = firstAtOrAfter(systemWords, segment.start - lag - params.window);
        const qsizetype to = firstAtOrAfter(systemWords, segment.end - lag + params.window);
        if (from >= to) {
            result.segments.append(segment);
            continue;
        }
        const QList<Word> candidates = systemWords.mid(from, to - from);

        const Alignment alignment = align(segmentWords, candidates, lag, params.window);
        QList<bool> aligned = maskOf(alignment);
        const bool someAligned = aligned.contains(true);
        if (params.retimeByAnchors && someAligned && aligned.contains(false)) {
            const QList<Word> retimed = retime(segmentWords, alignment, candidates, lag);
            const QList<bool> second = matchMask(retimed, candidates, lag, params.window);
            for (qsizetype i = 0; i < aligned.size(); ++i)
                aligned[i] = aligned[i] || second[i];
        }
        QList<bool> remove = removalMask(aligned, segmentWords, params);

        const bool shortSegment = segmentWords.size() <= params.shortSegmentWords;
        const bool hasContent = std::any_of(segmentWords.cbegin(), segmentWords.cend(), [&](const Word &word) {
            return isContent(word, params.contentWordLength);
        });
        if (shortSegment && hasContent) {
            const bool allRepeated = std::all_of(segmentWords.cbegin(), segmentWords.cend(), [&](const Word &word) {
                return std::any_of(candidates.cbegin(), candidates.cend(), [&](const Word &candidate) {
                    return std::abs(candidate.time - (word.time - lag)) <= params.shortSegmentWindow
                           && wordsMatch(word, candidate);
                });
            });
            if (allRepeated)
                remove.fill(true);
        }

        const qint64 marked = remove.count(true);
        if (marked == 0) {
            result.segments.append(segment);
            continue;
        }
        const qint64 total = segmentWords.size();
        const qint64 kept = total - marked;
        if (kept == 0 || kept < params.minKeepWords || params.minKeepFraction * double(total) > double(kept)) {
            ++result.droppedSegments;
            result.removedWords += total;
            continue;
        }
        ++result.trimmedSegments;
        result.removedWords += marked;
        const double half = total >= 2 ? (segmentWords[1].time - segmentWords[0].time) / 2 : 0.0;
        QStringList texts;
        const Word *first = nullptr;
        const Word *last = nullptr;
        for (qsizetype i = 0; i < total; ++i) {
            if (remove[i])
                continue;
            if (!first)
                first = &segmentWords[i];
            last = &segmentWords[i];
            texts.append(segmentWords[i].raw);
        }
        TranscriptSegment trimmed = segment;
        trimmed.start = std::max(segment.start, first->time - half);
        trimmed.end = std::min(segment.end, last->time + half);
        trimmed.text = texts.join(QLatin1Char(' '));
        result.segments.append(trimmed);
    }
    return result;
}

namespace {

struct SplitTracks {
    QList<QList<Word>> micWords;   // per microphone segment
    QList<Word> allMicWords;       // concatenated in segment order
    QList<Word> systemWords;       // sorted by time
};

SplitTracks split(const QList<TranscriptSegment> &mic, const QList<TranscriptSegment> &system)
{
    SplitTracks tracks;
    tracks.micWords.reserve(mic.size());
    for (const TranscriptSegment &segment : mic) {
        tracks.micWords.append(words(segment.text, segment.start, segment.end));
        tracks.allMicWords.append(tracks.micWords.last());
    }
    for (const TranscriptSegment &segment : system)
        tracks.systemWords.append(words(segment.text, segment.start, segment.end));
    tracks.systemWords = sortedByTime(std::move(tracks.systemWords));
    return tracks;
}

} // namespace

Result apply(const QList<TranscriptSegment> &mic, const QList<TranscriptSegment> &system, const Params &params,
             std::optional<double> lag)
{
    const SplitTracks tracks = split(mic, system);
    const double usedLag = lag ? *lag : estimateLag(tracks.allMicWords, tracks.systemWords, params.maxLag);
    const double share = echoShare(tracks.allMicWords, tracks.systemWords, usedLag, params.window);
    return clean(mic, tracks.micWords, tracks.systemWords, params, share, usedLag);
}

// --- Windows confirmed by the caller ---------------------------------------------------------------

QList<WindowVerdict> GatedResult::triggeredWindows() const
{
    QList<WindowVerdict> result;
    for (const WindowVerdict &window : windows)
        if (window.triggered)
            result.append(window);
    return result;
}

std::pair<QList<WindowVerdict>, double> detectWindows(const QList<Word> &micWords, const QList<Word> &systemWords,
                                                      const Params &params, const DetectorParams &detector)
{
    const double lag = estimateLag(micWords, systemWords, params.maxLag);
    const double length = detector.windowLength;
    if (systemWords.isEmpty() || !(length > 0))
        return {{}, lag};
    const auto latestOf = [](const QList<Word> &list) {
        double latest = list.first().time;
        for (const Word &word : list)
            latest = std::max(latest, word.time);
        return latest;
    };
    const double latestMic = micWords.isEmpty() ? 0.0 : latestOf(micWords);
    const double end = std::max(latestMic, latestOf(systemWords)) + 0.001;
    // A timeline that is not a finite stretch has no windows to judge.
    if (!std::isfinite(end) || !std::isfinite(length) || end / length > 1e7)
        return {{}, lag};

    QList<double> bounds;
    for (qint64 k = 0; double(k) * length < end; ++k)
        bounds.append(double(k) * length);
    // The tail shorter than half a window joins the window before it; a timeline shorter than
    // half a window still keeps its one window.
    if (bounds.size() > 1 && end - bounds.last() < length / 2)
        bounds.removeLast();
    bounds.append(end);

    const QList<Word> micLong = longWords(micWords);
    QList<WindowVerdict> verdicts;
    for (qsizetype k = 0; k + 1 < bounds.size(); ++k) {
        WindowVerdict verdict;
        verdict.start = bounds[k];
        verdict.end = bounds[k + 1];
        const qsizetype from = firstAtOrAfter(systemWords, verdict.start);
        const qsizetype to = firstAtOrAfter(systemWords, verdict.end);
        const auto [hits, probes] = probeCounts(micLong, systemWords.mid(from, to - from), lag, params.window);
        verdict.hits = hits;
        verdict.probes = probes;
        if (probes > 0)
            verdict.triggered = detector.minLag <= lag && probes >= detector.minProbes
                                && double(hits) / double(probes) >= detector.threshold;
        else
            verdict.triggered = detector.minProbes < 1 && detector.minLag <= lag && detector.threshold <= 0;
        verdicts.append(verdict);
    }
    return {verdicts, lag};
}

bool overlapsTriggered(double start, double end, const QList<WindowVerdict> &windows)
{
    return std::any_of(windows.cbegin(), windows.cend(), [&](const WindowVerdict &window) {
        return window.triggered && start < window.end && std::max(end, start + 0.001) > window.start;
    });
}

GatedResult applyGated(const QList<TranscriptSegment> &mic, const QList<TranscriptSegment> &system,
                       const Params &params, const DetectorParams &detector, const Confirmation &confirm)
{
    const SplitTracks tracks = split(mic, system);
    auto [verdicts, lag] = detectWindows(tracks.allMicWords, tracks.systemWords, params, detector);
    if (confirm)
        for (WindowVerdict &verdict : verdicts)
            if (verdict.triggered)
                verdict.triggered = confirm(verdict);

    GatedResult result;
    result.lag = lag;
    result.windows = verdicts;
    QList<TranscriptSegment> untouched;
    QList<TranscriptSegment> gated;
    QList<QList<Word>> gatedWords;
    for (qsizetype i = 0; i < mic.size(); ++i) {
        if (overlapsTriggered(mic[i].start, mic[i].end, verdicts)) {
            gated.append(mic[i]);
            gatedWords.append(tracks.micWords[i]);
        } else {
            untouched.append(mic[i]);
        }
    }
    if (gated.isEmpty()) {
        result.segments = mic;
        return result;
    }
    const Result cleaned = clean(gated, gatedWords, tracks.systemWords, params, std::nullopt, lag);
    result.segments = untouched + cleaned.segments;
    std::stable_sort(result.segments.begin(), result.segments.end(),
                     [](const TranscriptSegment &a, const TranscriptSegment &b) { return a.start < b.start; });
    result.removedWords = cleaned.removedWords;
    result.droppedSegments = cleaned.droppedSegments;
    result.trimmedSegments = cleaned.trimmedSegments;
    return result;
}

} // namespace sayloom::EchoDedup

#include "echo/EchoMetrics.h"

#include "echo/EchoDedup.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sayloom::EchoMetrics {

namespace {

QList<EchoDedup::Word> wordsOf(const QList<TranscriptSegment> &segments)
{
    QList<EchoDedup::Word> result;
    for (const TranscriptSegment &segment : segments)
        result.append(EchoDedup::words(segment.text, segment.start, segment.end));
    return result;
}

QList<EchoDedup::Word> sortedWordsOf(const QList<TranscriptSegment> &segments)
{
    QList<EchoDedup::Word> result = wordsOf(segments);
    std::stable_sort(result.begin(), result.end(),
                     [](const EchoDedup::Word &a, const EchoDedup::Word &b) { return a.time < b.time; });
    return result;
}

// The first word whose time is at least `time` in a list sorted by time.
qsizetype firstAtOrAfter(const QList<EchoDedup::Word> &sorted, double time)
{
    return std::lower_bound(sorted.cbegin(), sorted.cend(), time,
                            [](const EchoDedup::Word &word, double t) { return word.time < t; })
           - sorted.cbegin();
}

double percentOf(qint64 part, qint64 whole, double whenEmpty)
{
    return whole == 0 ? whenEmpty : double(part) / double(whole) * 100.0;
}

} // namespace

Score &Score::operator+=(const Score &other)
{
    goldWords += other.goldWords;
    systemWords += other.systemWords;
    outputWords += other.outputWords;
    ownerKept += other.ownerKept;
    echoLeak += other.echoLeak;
    otherLeak += other.otherLeak;
    ownerChurn += other.ownerChurn;
    return *this;
}

double Score::ownerKeptPercent() const
{
    return percentOf(ownerKept, goldWords, 100);
}

double Score::extraPer100() const
{
    return percentOf(echoLeak + otherLeak, systemWords, 0);
}

double Score::exactPer100() const
{
    return percentOf(echoLeak, systemWords, 0);
}

double Score::distortedPer100() const
{
    return percentOf(otherLeak, systemWords, 0);
}

Score score(const QList<TranscriptSegment> &output, const QList<TranscriptSegment> &gold,
            const QList<TranscriptSegment> &system)
{
    const QList<EchoDedup::Word> outputWords = wordsOf(output);
    const QList<EchoDedup::Word> reference = sortedWordsOf(gold);
    const QList<EchoDedup::Word> others = sortedWordsOf(system);
    std::vector<bool> paired(size_t(reference.size()), false);

    Score result;
    result.goldWords = reference.size();
    result.systemWords = others.size();
    result.outputWords = outputWords.size();
    for (const EchoDedup::Word &word : outputWords) {
        const double t = word.time;
        qsizetype best = -1;
        double bestDistance = 0;
        for (qsizetype i = firstAtOrAfter(reference, t - pairingWindow);
             i < reference.size() && reference[i].time <= t + pairingWindow; ++i) {
            if (paired[size_t(i)] || !EchoDedup::wordsMatch(word, reference[i]))
                continue;
            const double distance = std::abs(reference[i].time - t);
            if (best < 0 || distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        if (best >= 0) {
            paired[size_t(best)] = true;
            ++result.ownerKept;
            continue;
        }
        bool echoed = false;
        for (qsizetype i = firstAtOrAfter(others, t - pairingWindow);
             i < others.size() && others[i].time <= t + pairingWindow && !echoed; ++i)
            echoed = EchoDedup::wordsMatch(word, others[i]);
        if (echoed) {
            ++result.echoLeak;
            continue;
        }
        const qsizetype near = firstAtOrAfter(reference, t - churnWindow);
        if (near < reference.size() && reference[near].time <= t + churnWindow)
            ++result.ownerChurn;
        else
            ++result.otherLeak;
    }
    return result;
}

} // namespace sayloom::EchoMetrics

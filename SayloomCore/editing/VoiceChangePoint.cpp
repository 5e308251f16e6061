#include "editing/VoiceChangePoint.h"

#include "editing/EmbeddingChoice.h"
#include "editing/Graphemes.h"
#include "editing/UtteranceSplit.h"
#include "recognition/VoiceEmbedding.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace sayloom::VoiceChangePoint {

namespace {

// Weighted mean of windows [first, last]: each counted window weighs its length as a 32-bit float.
QList<float> weightedMean(const QList<Window> &windows, qsizetype first, qsizetype last)
{
    WeightedEmbeddingSum sum;
    for (qsizetype i = first; i <= last; ++i) {
        if (windows[i].embedding.isEmpty())
            continue;
        sum.add(windows[i].embedding, float(windows[i].end - windows[i].start));
    }
    return sum.mean();
}

struct Nearest {
    QString key;
    float distance = 0;
};

// The first entry in key order is taken whatever its distance; a later one only when strictly closer.
std::optional<Nearest> nearestCentroid(const QList<float> &embedding, const CentroidMap &centroids)
{
    std::optional<Nearest> nearest;
    for (auto entry = centroids.cbegin(); entry != centroids.cend(); ++entry) {
        const float distance = VoiceEmbedding::distance(embedding, entry.value());
        if (!nearest || distance < nearest->distance)
            nearest = Nearest{entry.key(), distance};
    }
    return nearest;
}

double summedLength(const QList<Window> &windows, qsizetype first, qsizetype last)
{
    double total = 0;
    for (qsizetype i = first; i <= last; ++i)
        total += windows[i].end - windows[i].start;
    return total;
}

} // namespace

QList<TimeRange> windowLayout(double start, double end)
{
    QList<TimeRange> ranges;
    if (!(end - start >= minLineSeconds))
        return ranges;
    for (double windowStart = start; windowStart < end - 0.2; windowStart += hopSeconds)
        ranges.append({windowStart, std::min(windowStart + windowSeconds, end)});
    return ranges;
}

std::optional<Scan> scan(const QList<Window> &windows, const CentroidMap &centroids, double minSideSeconds)
{
    QList<Window> usable;
    for (const Window &window : windows) {
        if (!window.embedding.isEmpty() && window.start < window.end)
            usable.append(window);
    }
    std::stable_sort(usable.begin(), usable.end(), [](const Window &a, const Window &b) { return a.start < b.start; });
    const qsizetype count = usable.size();
    if (count < minWindows || centroids.size() < minWindows)
        return std::nullopt;

    float bestJump = -1;
    std::optional<qsizetype> best;
    for (qsizetype j = 0; j + 1 < count; ++j) {
        const float jump = VoiceEmbedding::distance(usable[j].embedding, usable[j + 1].embedding);
        if (!(jump > bestJump))
            continue;
        if (summedLength(usable, 0, j) >= minSideSeconds && summedLength(usable, j + 1, count - 1) >= minSideSeconds) {
            bestJump = jump;
            best = j;
        }
    }
    if (!best)
        return std::nullopt;

    const qsizetype d = *best;
    const QList<float> leftMean = weightedMean(usable, 0, d);
    const QList<float> rightMean = weightedMean(usable, d + 1, count - 1);
    const std::optional<Nearest> left = nearestCentroid(leftMean, centroids);
    const std::optional<Nearest> right = nearestCentroid(rightMean, centroids);

    Scan result;
    result.time = (usable[d].end + usable[d + 1].start) / 2;
    result.jump = bestJump;
    result.leftSpeaker = left->key;
    result.rightSpeaker = right->key;
    result.leftToOwn = left->distance;
    result.rightToOwn = right->distance;
    result.leftToOther = VoiceEmbedding::distance(leftMean, centroids.value(right->key));
    result.rightToOther = VoiceEmbedding::distance(rightMean, centroids.value(left->key));
    return result;
}

std::optional<Proposal> proposal(const Scan &scan, float minJump, float margin)
{
    if (!(minJump < scan.jump))
        return std::nullopt;
    if (scan.leftSpeaker == scan.rightSpeaker)
        return std::nullopt;
    // A difference that is not a number fails these tests.
    if (!(scan.leftToOther - scan.leftToOwn >= margin))
        return std::nullopt;
    if (!(scan.rightToOther - scan.rightToOwn >= margin))
        return std::nullopt;
    return Proposal{scan.time, scan.leftSpeaker, scan.rightSpeaker, scan.jump};
}

std::optional<Proposal> proposal(const QList<Window> &windows, const CentroidMap &centroids, float minJump,
                                 double minSideSeconds, float margin)
{
    const std::optional<Scan> found = scan(windows, centroids, minSideSeconds);
    if (!found)
        return std::nullopt;
    return proposal(*found, minJump, margin);
}

std::optional<QString> relabelTarget(const Scan &scan, const QString &currentKey)
{
    if (scan.leftSpeaker == scan.rightSpeaker && scan.leftSpeaker != currentKey)
        return scan.leftSpeaker;
    return std::nullopt;
}

std::optional<TextCut> splitText(const QString &text, double start, double end, double cutTime)
{
    if (!(start < end) || text.isEmpty())
        return std::nullopt;
    const QList<UtteranceSplit::Word> words = UtteranceSplit::words(text);
    if (words.size() < 4)
        return std::nullopt;
    const qsizetype characterCount = graphemes(text).size();

    const double share = std::clamp((cutTime - start) / (end - start), 0.0, 1.0);
    const double target = std::round(share * double(characterCount));

    // The word start nearest to the target, the first word excluded; the earlier wins a tie.
    int offset = words[1].offset;
    double nearest = std::abs(double(offset) - target);
    for (qsizetype i = 2; i < words.size(); ++i) {
        const double distance = std::abs(double(words[i].offset) - target);
        if (distance < nearest) {
            nearest = distance;
            offset = words[i].offset;
        }
    }

    auto [head, tail] = UtteranceSplit::split(text, offset);
    if (UtteranceSplit::wordCount(head) < 2 || UtteranceSplit::wordCount(tail) < 2)
        return std::nullopt;
    const double position = double(std::clamp<qsizetype>(offset, 0, characterCount));
    return TextCut{start + (end - start) * position / double(characterCount), head, tail};
}

CentroidMap centroids(const QList<Block> &blocks)
{
    QMap<QString, WeightedEmbeddingSum> sums;
    for (const Block &block : blocks) {
        if (!block.embedding || block.embedding->isEmpty())
            continue;
        sums[block.voice].add(*block.embedding, float(std::max(block.duration, 0.01)));
    }
    CentroidMap result;
    for (auto sum = sums.cbegin(); sum != sums.cend(); ++sum)
        result.insert(sum.key(), sum.value().mean());
    return result;
}

QMap<int, QString> wholeLineRelabels(const QList<Block> &blocks, const QMap<int, QList<Window>> &windows,
                                     const std::function<QString(const QString &)> &key, double minSideSeconds)
{
    if (windows.isEmpty())
        return {};

    QHash<QString, QString> keyOf;
    for (const Block &block : blocks) {
        if (!keyOf.contains(block.voice))
            keyOf.insert(block.voice, key(block.voice));
    }

    QList<Block> pooled = blocks;
    for (Block &block : pooled)
        block.voice = keyOf.value(block.voice);
    const CentroidMap pooledCentroids = centroids(pooled);
    if (pooledCentroids.size() < minWindows)
        return {};

    QStringList labels;
    labels.reserve(blocks.size());
    QMap<QString, int> linesPerLabel;
    for (const Block &block : blocks) {
        labels.append(block.voice);
        ++linesPerLabel[block.voice];
    }
    // Each key stands for its label with the most lines; of equal counts, the one that sorts first
    // (labels are visited in sorted order, so the first of a tie is kept).
    QHash<QString, QString> representative;
    for (auto label = linesPerLabel.cbegin(); label != linesPerLabel.cend(); ++label) {
        const QString labelKey = keyOf.value(label.key());
        const auto current = representative.constFind(labelKey);
        if (current == representative.cend() || label.value() > linesPerLabel.value(current.value()))
            representative.insert(labelKey, label.key());
    }

    QMap<int, QString> proposed;
    for (auto entry = windows.cbegin(); entry != windows.cend(); ++entry) {
        const int index = entry.key();
        if (index < 0 || index >= blocks.size())
            continue;
        const QString lineKey = keyOf.value(blocks[index].voice);
        if (!pooledCentroids.contains(lineKey))
            continue;
        const std::optional<Scan> found = scan(entry.value(), pooledCentroids, minSideSeconds);
        if (!found)
            continue;
        if (const std::optional<QString> target = relabelTarget(*found, lineKey))
            proposed.insert(index, representative.value(*target));
    }
    return limitRelabels(proposed, labels);
}

QMap<int, QString> limitRelabels(const QMap<int, QString> &proposed, const QStringList &labels)
{
    QHash<QString, int> linesLeft;
    for (const QString &label : labels)
        ++linesLeft[label];
    QMap<int, QString> accepted;
    for (auto entry = proposed.cbegin(); entry != proposed.cend(); ++entry) {
        const int index = entry.key();
        if (index < 0 || index >= labels.size())
            continue;
        const QString &current = labels[index];
        if (linesLeft.value(current) < 2)
            continue;
        --linesLeft[current];
        ++linesLeft[entry.value()];
        accepted.insert(index, entry.value());
    }
    return accepted;
}

ReembedLayout reembedLayout(const QMap<int, CutLine> &cutLines, const QMap<int, TimeRange> &wholeLines)
{
    ReembedLayout layout;
    for (auto line = cutLines.cbegin(); line != cutLines.cend(); ++line) {
        layout.head.insert(line.key(), int(layout.ranges.size()));
        layout.ranges.append({line.value().start, line.value().cut});
        layout.tail.insert(line.key(), int(layout.ranges.size()));
        layout.ranges.append({line.value().cut, line.value().end});
    }
    for (auto line = wholeLines.cbegin(); line != wholeLines.cend(); ++line) {
        layout.whole.insert(line.key(), int(layout.ranges.size()));
        layout.ranges.append(line.value());
    }
    return layout;
}

} // namespace sayloom::VoiceChangePoint

#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace sayloom {

class UtteranceGroup;
class Utterance;

// Small tables and numbers the meeting page derives from the transcript of the shown meeting.
// Blocks and lines without a speaker are skipped by every tally.
namespace MeetingPageTallies {

// Voice id → number of its blocks.
QHash<QUuid, int> blockCountsBySpeaker(const QList<UtteranceGroup> &blocks);
// Voice id → its place in the order of first appearance (0 for the first voice that speaks).
QHash<QUuid, int> speakerFirstAppearanceOrder(const QList<UtteranceGroup> &blocks);
// Voice id → words of its lines' recognised texts (never the corrected ones).
QHash<QUuid, int> wordCountsBySpeaker(const QList<Utterance> &lines);
// Maximal runs of characters that are not white space (line breaks included).
int wordCount(const QString &text);
// Distinct voices among the blocks, not counting `leftOut`.
int distinctVoiceCount(const QList<UtteranceGroup> &blocks, const std::optional<QUuid> &leftOut = std::nullopt);
// The length of a gap in the system audio: "N сек" under 60 s, else "N мин" (at least 1), each
// rounded half away from zero. A value that is not finite or is negative reads "0 сек"; a huge
// one is clamped before it is made whole.
QString outageDurationText(double seconds);

} // namespace MeetingPageTallies

// A lookup table from pairs in which the first pair of a repeated key wins.
template <class K, class V>
QHash<K, V> dictionaryKeepingFirst(const QList<std::pair<K, V>> &pairs)
{
    QHash<K, V> table;
    table.reserve(pairs.size());
    for (const auto &[key, value] : pairs) {
        if (!table.contains(key))
            table.insert(key, value);
    }
    return table;
}

} // namespace sayloom

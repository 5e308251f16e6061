#include "meetingheader/MeetingPageTallies.h"

#include "editing/UtteranceGroup.h"
#include "records/Utterance.h"

#include <QSet>

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

QHash<QUuid, int> MeetingPageTallies::blockCountsBySpeaker(const QList<UtteranceGroup> &blocks)
{
    QHash<QUuid, int> counts;
    for (const UtteranceGroup &block : blocks) {
        if (block.speaker())
            counts[block.speaker()->id()] += 1;
    }
    return counts;
}

QHash<QUuid, int> MeetingPageTallies::speakerFirstAppearanceOrder(const QList<UtteranceGroup> &blocks)
{
    QHash<QUuid, int> order;
    for (const UtteranceGroup &block : blocks) {
        if (!block.speaker())
            continue;
        const QUuid id = block.speaker()->id();
        if (!order.contains(id))
            order.insert(id, int(order.size()));
    }
    return order;
}

int MeetingPageTallies::wordCount(const QString &text)
{
    int words = 0;
    bool inWord = false;
    for (const QChar character : text) {
        if (character.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

QHash<QUuid, int> MeetingPageTallies::wordCountsBySpeaker(const QList<Utterance> &lines)
{
    QHash<QUuid, int> counts;
    for (const Utterance &line : lines) {
        if (const std::optional<Speaker> speaker = line.speaker())
            counts[speaker->id()] += wordCount(line.text());
    }
    return counts;
}

int MeetingPageTallies::distinctVoiceCount(const QList<UtteranceGroup> &blocks, const std::optional<QUuid> &leftOut)
{
    QSet<QUuid> voices;
    for (const UtteranceGroup &block : blocks) {
        if (block.speaker())
            voices.insert(block.speaker()->id());
    }
    if (leftOut)
        voices.remove(*leftOut);
    return int(voices.size());
}

QString MeetingPageTallies::outageDurationText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return u"0 сек"_s;
    // Far beyond any recording; keeps the conversion to an integer defined.
    constexpr double ceiling = 1e15;
    seconds = std::min(seconds, ceiling);
    if (seconds < 60)
        return QString::number(qint64(std::round(seconds))) + u" сек"_s;
    const qint64 minutes = std::max<qint64>(1, qint64(std::round(seconds / 60)));
    return QString::number(minutes) + u" мин"_s;
}

} // namespace sayloom

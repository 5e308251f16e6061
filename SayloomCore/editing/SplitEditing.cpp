#include "editing/SplitEditing.h"

#include "editing/EmbeddingChoice.h"
#include "recognition/VoiceEmbedding.h"

namespace sayloom::SplitEditing {

namespace {

// The element-wise mean of the prints of the given length; nothing when none has it.
std::optional<QList<float>> meanOfLength(const QList<QList<float>> &prints, qsizetype length)
{
    QList<float> sum;
    int count = 0;
    for (const QList<float> &print : prints) {
        if (print.size() != length)
            continue;
        if (count == 0)
            sum = QList<float>(length, 0.0f);
        for (qsizetype i = 0; i < length; ++i)
            sum[i] += print[i];
        ++count;
    }
    if (count == 0)
        return std::nullopt;
    for (float &value : sum)
        value /= float(count);
    return sum;
}

} // namespace

QMap<int, QUuid> suggestLanes(const QList<Member> &members, const QList<Lane> &lanes, float maxDistance, float minMargin)
{
    QMap<int, QUuid> assigned;
    if (lanes.size() < 2)
        return assigned;
    for (const Member &member : members) {
        if (!member.embedding || member.embedding->isEmpty())
            continue;
        NearestChoice choice;
        for (qsizetype i = 0; i < lanes.size(); ++i) {
            const std::optional<QList<float>> mean = meanOfLength(lanes[i].prints, member.embedding->size());
            if (mean)
                choice.offer(i, VoiceEmbedding::distance(*member.embedding, *mean));
        }
        if (choice.isClear(maxDistance, minMargin))
            assigned.insert(member.index, lanes[*choice.best].id);
    }
    return assigned;
}

} // namespace sayloom::SplitEditing

#include "interfacekit/SpeakerTimelineLayout.h"

#include "records/Speaker.h"
#include "records/Utterance.h"
#include "store/Record.h"

#include <QHashSeed>

#include <algorithm>
#include <numeric>

namespace sayloom {

namespace SpeakerTimelineLayout {

double effectiveTotal(double duration)
{
    return duration > 0.1 ? duration : 0.1;
}

QList<Span> spans(const QList<std::pair<double, double>> &lines, double total)
{
    QList<int> order(lines.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lines[a].first < lines[b].first; });
    QList<Span> result;
    result.reserve(lines.size());
    for (qsizetype i = 0; i < order.size(); ++i) {
        const auto &[start, end] = lines[order[i]];
        const double limit = i + 1 < order.size() ? lines[order[i + 1]].first : total;
        const double cut = std::min(std::max(start, end), limit);
        if (start < cut)
            result.append({order[i], start, cut});
    }
    return result;
}

double time(double x, double width, double total)
{
    if (!(width > 0))
        return 0;
    return total * std::clamp(x / width, 0.0, 1.0);
}

TimelineHover hover(double x, double width, double total, const QList<TimelineBlock> &blocks)
{
    const double t = time(x, width, total);
    for (const TimelineBlock &block : blocks) {
        if (block.start <= t && t < block.end)
            return {block.name, block.color, t};
    }
    return {QStringLiteral("Тишина"), SpeakerColor::secondary(), t};
}

} // namespace SpeakerTimelineLayout

size_t TimelineBlockCache::appearanceHash(const QList<Speaker> &participants, const MeetingSpeakerColors &colors)
{
    size_t hash = QHashSeed::globalSeed();
    for (const Speaker &speaker : liveModels(participants))
        hash = qHashMulti(hash, speaker.id(), speaker.displayName(), SpeakerPalette::paletteIndex(speaker));
    return qHashMulti(hash, colors.signature);
}

TimelineBlock TimelineBlockCache::block(const Utterance &line, const SpeakerTimelineLayout::Span &span,
                                        const MeetingSpeakerColors &colors)
{
    const std::optional<Speaker> speaker = line.speaker();
    return {span.start, span.end, colors.colorOf(speaker),
            speaker ? speaker->displayName() : QStringLiteral("Неизвестный участник")};
}

const QList<TimelineBlock> &TimelineBlockCache::blocks(const QList<Utterance> &utterances, double duration, qint64 signature,
                                                       const QList<Speaker> &participants, const MeetingSpeakerColors &colors)
{
    const double total = SpeakerTimelineLayout::effectiveTotal(duration);
    const TimelineBlockKey key{signature, total, appearanceHash(participants, colors)};
    if (m_key && *m_key == key)
        return m_blocks;
    QList<std::pair<double, double>> times;
    times.reserve(utterances.size());
    for (const Utterance &line : utterances)
        times.append({line.start(), line.end()});
    QList<TimelineBlock> built;
    const QList<SpeakerTimelineLayout::Span> spans = SpeakerTimelineLayout::spans(times, total);
    built.reserve(spans.size());
    for (const SpeakerTimelineLayout::Span &span : spans)
        built.append(block(utterances[span.index], span, colors));
    m_key = key;
    m_blocks = std::move(built);
    ++m_rebuildCount;
    return m_blocks;
}

} // namespace sayloom

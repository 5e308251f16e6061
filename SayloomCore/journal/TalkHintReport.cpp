#include "journal/TalkHintReport.h"

#include "records/Meeting.h"
#include "records/Speaker.h"
#include "records/Utterance.h"

#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {

TalkHintReport::FinalLabel TalkHintReport::finalLabel(const std::optional<Meeting> &meeting, const TalkHintJournal::VoiceSnap &voice)
{
    if (!meeting || !meeting->isLive())
        return FinalLabel::missing();
    QList<Utterance> lines = liveModels(meeting->utterances());
    std::stable_sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    QList<Speaker> order;
    QHash<QUuid, double> overlapBySpeaker;
    double ownerOverlap = 0;
    for (const Utterance &line : lines) {
        const std::optional<Speaker> speaker = line.speaker();
        if (!speaker || !speaker->isLive())
            continue;
        double overlap = 0;
        for (const auto &span : voice.spans)
            overlap += std::max(0.0, std::min(line.end(), span[1]) - std::max(line.start(), span[0]));
        if (overlap <= 0)
            continue;
        if (speaker->isLocalUser()) {
            ownerOverlap += overlap;
            continue;
        }
        if (!overlapBySpeaker.contains(speaker->id()))
            order.append(*speaker);
        overlapBySpeaker[speaker->id()] += overlap;
    }
    std::optional<Speaker> best;
    double bestOverlap = 0;
    for (const Speaker &speaker : order) {
        const double overlap = overlapBySpeaker.value(speaker.id());
        if (overlap > bestOverlap) {
            best = speaker;
            bestOverlap = overlap;
        }
    }
    if (best)
        return best->isNamed() ? FinalLabel::named(best->name()) : FinalLabel::unnamed();
    return ownerOverlap > 0 ? FinalLabel::owner() : FinalLabel::missing();
}

std::optional<QString> runningAppSchemaWarning(bool otherCopyRuns, bool force, const std::optional<StoreSchemaStamp::Stamp> &stamp,
                                               const QString &fingerprint)
{
    if (!otherCopyRuns || force || (stamp && stamp->fingerprint == fingerprint))
        return std::nullopt;
    const QString schema = stamp ? u"другая (база открыта сборкой "_s + stamp->appVersion + u'/' + stamp->build + u')'
                                 : u"не проверить (нет штампа)"_s;
    return u"Sayloom запущен, а схема базы у этой сборки "_s + schema + u".\n"_s
           + u"Запустите отчёт из той же сборки, что и приложение, или закройте приложение (--force — на свой риск).\n"_s;
}

} // namespace sayloom

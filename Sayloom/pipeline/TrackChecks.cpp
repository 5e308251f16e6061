#include "pipeline/TrackChecks.h"

#include "health/PipelineDiagnostics.h"

using namespace Qt::StringLiterals;

namespace sayloom::TrackChecks {

namespace {

QString lengthText(std::optional<double> seconds)
{
    return seconds ? PipelineDiagnostics::seconds(*seconds) : u"нет"_s;
}

} // namespace

Lengths checkLengths(std::optional<double> micDuration, std::optional<double> systemDuration, double callDuration,
                     double systemGapSeconds)
{
    Lengths result;
    const double reference = systemDuration ? *systemDuration : callDuration;
    if (reference >= minCallSeconds) {
        result.micTruncated = !micDuration || micShortShare * reference > *micDuration;
        if (result.micTruncated)
            result.lines.append(u"  ⚠️ дорожка микрофона короткая ("_s + lengthText(micDuration) + u" против "_s
                                + PipelineDiagnostics::seconds(reference)
                                + u" у собеседников) — запись микрофона, вероятно, оборвалась."_s);
    }

    const bool outage = systemGapSeconds >= outageSeconds;
    if (callDuration < minCallSeconds) {
        result.systemTruncated = outage;
    } else {
        const bool isShort = !systemDuration || systemShortShare * callDuration > *systemDuration;
        result.systemTruncated = isShort || outage;
        if (isShort)
            result.lines.append(u"  ⚠️ дорожка собеседников короткая ("_s + lengthText(systemDuration) + u" против "_s
                                + PipelineDiagnostics::seconds(callDuration)
                                + u" длительности звонка) — запись системного звука, вероятно, оборвалась."_s);
    }
    if (systemGapSeconds > 0)
        result.lines.append(u"  ⚠️ дорожка собеседников прерывалась на "_s + PipelineDiagnostics::seconds(systemGapSeconds)
                            + u" — на это время в ней тишина (запись системного звука падала и была перезапущена)."_s);
    return result;
}

EmptyMeetingDecision emptyMeetingDecision(const EmptyMeetingFacts &facts)
{
    EmptyMeetingDecision decision;
    const bool bothSilent = facts.micSilent && facts.systemSilent;
    if (facts.diskWriteFailed && bothSilent)
        decision.lines.append(u"Обе дорожки без речи, НО во время записи звук не сохранялся на диск — встреча сохранена как "
                              u"свидетельство сбоя, а не удалена."_s);
    const bool keep = facts.isReprocess || !facts.deleteJunkMeetings || facts.hasUserContent
                      || facts.importedMixedTrack || facts.diskWriteFailed;
    if (!keep && facts.systemGapSeconds < outageSeconds && bothSilent) {
        decision.deleteMeeting = true;
        decision.lines.append(u"Обе дорожки без речи — встреча пуста, удаляю (автоудаление пустых встреч)."_s);
        return decision;
    }
    if (bothSilent && facts.systemGapSeconds >= outageSeconds)
        decision.lines.append(u"Обе дорожки без речи, НО захват системного звука падал на "_s
                              + PipelineDiagnostics::seconds(facts.systemGapSeconds)
                              + u" — встреча сохранена как свидетельство сбоя, а не удалена."_s);
    return decision;
}

QString micSkipLine(bool present, const std::optional<TrackProbe::Answer> &answer)
{
    if (!present)
        return u"Микрофонной дорожки нет."_s;
    if (answer && answer->isUnreadable())
        return u"Микрофон («Я»): дорожка не читается ("_s + answer->reason + u") — расшифровка пропущена."_s;
    return u"Микрофон («Я»): нет пригодной речи (тишина или дорожка не декодируется) — расшифровка пропущена."_s;
}

QString systemSkipLine(bool present, const std::optional<TrackProbe::Answer> &answer)
{
    if (!present)
        return u"Дорожки собеседников нет — участников распознавать не из чего."_s;
    if (answer && answer->isUnreadable())
        return u"Дорожка собеседников: дорожка не читается ("_s + answer->reason
               + u") — диаризация и расшифровка пропущены."_s;
    return u"Дорожка собеседников: нет пригодной речи (тишина или дорожка не декодируется) — диаризация и расшифровка "
           u"пропущены."_s;
}

} // namespace sayloom::TrackChecks

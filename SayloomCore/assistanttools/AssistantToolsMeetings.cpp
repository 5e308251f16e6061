// The tools that list and describe meetings, and the voice-recognition audit.

#include "AssistantTools.h"

#include "foundation/UnicodeText.h"
#include "foundation/UuidText.h"
#include "people/PersonNameQuery.h"
#include "records/ScenarioResult.h"
#include "store/Record.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

QString AssistantTools::listMeetings(const Arguments &arguments)
{
    report(Activity::Kind::listing);
    const DateRange range = dateRange(arguments);
    if (range.error)
        return errorResult(*range.error);
    const QJsonValue participantValue = arguments.value(u"participant"_s);
    const QStringList participantWords =
        participantValue.isString() ? PersonNameQuery::words(participantValue.toString()) : QStringList();
    const std::optional<QString> project = lowercasedTextArgument(arguments.value(u"project"_s));
    const std::optional<QString> state = lowercasedTextArgument(arguments.value(u"state"_s));
    const bool favorite = arguments.value(u"favorite"_s).toBool(false);
    const bool fullSummary = arguments.value(u"full_summary"_s).toBool(false);
    const qint64 limit = limitArgument(arguments.value(u"limit"_s), 50, 0);

    QList<Meeting> sorted = m_config.pool;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Meeting &a, const Meeting &b) { return a.startedAt() > b.startedAt(); });
    QList<Meeting> kept;
    for (const Meeting &meeting : sorted) {
        if (!range.contains(meeting.startedAt()))
            continue;
        if (favorite && !meeting.isFavorite())
            continue;
        if (state && meeting.processingState().toLower() != *state)
            continue;
        if (!participantWords.isEmpty() && !awaitsTranscript(meeting)) {
            const QList<Speaker> people = liveModels(meeting.participantSpeakers());
            const bool named = std::any_of(people.cbegin(), people.cend(), [&](const Speaker &speaker) {
                return PersonNameQuery::containsAllWords(speaker.name(), participantWords);
            });
            if (!named)
                continue;
        }
        if (project) {
            const QList<Project> projects = liveModels(meeting.projects());
            const bool inProject = std::any_of(projects.cbegin(), projects.cend(),
                                               [&](const Project &candidate) { return candidate.name().toLower().contains(*project); });
            if (!inProject)
                continue;
        }
        kept.append(meeting);
    }
    QVariantList rows;
    for (qsizetype i = 0; i < kept.size() && i < limit; ++i) {
        QVariantMap row = meetingRow(kept[i], fullSummary ? 8000 : 300);
        if (const std::optional<QVariantMap> note = pipelineNote(kept[i]))
            row.insert(u"pipeline"_s, *note);
        rows.append(row);
    }
    QVariantMap result = listEnvelope(u"meetings"_s, rows, kept.size());
    if (m_config.pipelineStatus && m_config.pipelineStatus->liveRecording) {
        const auto &live = *m_config.pipelineStatus->liveRecording;
        if (range.contains(live.startedAt) && (!state || *state == u"recording") && !favorite)
            result.insert(u"liveRecording"_s, liveRecordingNote(live));
    }
    if (m_config.ownerLabel)
        result.insert(u"owner"_s, *m_config.ownerLabel);
    return render(result);
}

QString AssistantTools::getMeeting(const Arguments &arguments)
{
    const QJsonValue idValue = arguments.value(u"id"_s);
    const std::optional<QUuid> id = idValue.isString() ? uuidFromText(idValue.toString()) : std::nullopt;
    if (!id)
        return errorResult(u"нужен id встречи"_s);
    const std::optional<Meeting> found = poolMeeting(*id);
    if (!found)
        return errorResult(u"встреча не найдена в текущей области"_s);
    const Meeting &meeting = *found;
    report(Activity::Kind::reading, meeting.title());
    touch(meeting.id());

    QVariantMap result = meetingRow(meeting, 8000);
    result.remove(u"summary"_s);
    result.remove(u"summaryTruncated"_s);
    if (m_config.ownerLabel)
        result.insert(u"owner"_s, *m_config.ownerLabel);
    if (const std::optional<QVariantMap> note = pipelineNote(meeting))
        result.insert(u"pipeline"_s, *note);
    if (!meeting.sourceApp().isEmpty())
        result.insert(u"app"_s, meeting.sourceApp());
    qsizetype summaryBudget = 0;
    const QString summary = meeting.summary().value_or(QString()).trimmed();
    if (!summary.isEmpty()) {
        result.insert(u"summary"_s, cutWithNote(summary, 8000,
                                                u"саммари длинное и обрезано — целиком его отдаёт export_meeting_markdown с include_transcript=false"_s));
        summaryBudget = std::min<qsizetype>(graphemeCount(summary), 8000);
    }
    const QStringList scenarios = liveNames(meeting.scenarioResults(), &ScenarioResult::scenarioName);
    if (!scenarios.isEmpty())
        result.insert(u"scenarios"_s, scenarios);
    const QJsonValue include = arguments.value(u"include_transcript"_s);
    if (!include.isBool() || include.toBool()) {
        if (awaitsTranscript(meeting)) {
            result.insert(u"transcriptPending"_s, true);
        } else {
            const qsizetype budget = std::max<qsizetype>(16000, m_config.transcriptCharLimit - summaryBudget);
            result.insert(u"transcript"_s,
                          cutWithNote(transcriptText(meeting), budget,
                                      u"транскрипт длинный и обрезан — дочитай его через read_transcript (offset/limit) либо возьми нужный отрезок через get_transcript_window; найти конкретное место можно search_transcripts или grep_transcripts с meeting_id этой встречи"_s));
        }
    }
    return render(result);
}

QCoro::Task<QString> AssistantTools::recognitionHealth()
{
    if (!onRecognitionHealth)
        co_return errorResult(u"аудит узнавания недоступен"_s);
    report(Activity::Kind::listing);
    const std::optional<QVariantMap> audit = co_await onRecognitionHealth();
    if (!audit)
        co_return errorResult(u"проверку узнавания сейчас не выполнить: аудит не вернул результата"_s);
    co_return render(*audit);
}

} // namespace sayloom

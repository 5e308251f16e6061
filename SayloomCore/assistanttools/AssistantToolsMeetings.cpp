// The tools that list and describe meetings, and the voice-recognition audit.

#include "AssistantTools.h"

#include "assistant/HelpCorpus.h"
#include "assistant/MeetingExporter.h"
#include "calendar/CalendarContext.h"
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
    const std::variant<Meeting, QString> found = meetingUnderKey(arguments, u"id"_s, u"нужен id встречи"_s);
    if (const QString *error = std::get_if<QString>(&found))
        return errorResult(*error);
    const Meeting &meeting = std::get<Meeting>(found);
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
    if (const std::optional<QJsonObject> event = CalendarContext::toolPayload(meeting))
        result.insert(u"calendarEvent"_s, event->toVariantMap());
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

QString AssistantTools::exportMeetingMarkdown(const Arguments &arguments)
{
    const std::optional<Meeting> meeting = meetingArgument(arguments);
    if (!meeting)
        return errorResult(u"нужен meeting_id встречи из текущей области"_s);
    const QJsonValue include = arguments.value(u"include_transcript"_s);
    const bool includeTranscript = !include.isBool() || include.toBool();
    const QString markdown = MeetingExporter::markdown(*meeting, includeTranscript);
    QVariantMap result{{u"meetingId"_s, uuidText(meeting->id())},
                       {u"title"_s, meeting->title()},
                       {u"fileName"_s, MeetingExporter::markdownFileName(*meeting)},
                       {u"includesTranscript"_s, includeTranscript},
                       {u"processingState"_s, meeting->processingState()}};
    for (const Speaker &speaker : meeting->speakers()) {
        if (speaker.isLocalUser()) {
            result.insert(u"owner"_s, speaker.name());
            result.insert(u"ownerNote"_s, QString(u"в документе владелец архива подписан «Я» — это "_s + speaker.name()));
            break;
        }
    }
    const qsizetype limit = 120000;
    if (graphemeCount(markdown) > limit) {
        result.insert(u"markdown"_s, cutWithNote(markdown, limit,
                                                 u"документ обрезан: возьмите include_transcript=false для шапки и саммари, а транскрипт дочитайте постранично через read_transcript"_s));
        result.insert(u"truncated"_s, true);
    } else {
        result.insert(u"markdown"_s, markdown);
    }
    return render(result);
}

QString AssistantTools::appHelp(const Arguments &arguments)
{
    const QJsonValue value = arguments.value(u"query"_s);
    const QString query = value.isString() ? value.toString().trimmed() : QString();
    if (query.isEmpty())
        return errorResult(u"нужен текст запроса"_s);
    report(Activity::Kind::listing);
    QVariantList topics;
    for (const HelpCorpus::Topic &topic : HelpCorpus::search(query, 3))
        topics.append(QVariantMap{{u"title"_s, topic.title}, {u"body"_s, topic.body}});
    const QString note = topics.isEmpty()
                             ? u"В справке нет подходящего раздела. Не выдумывай шаги — честно скажи пользователю, что не уверен, как это сделать в приложении."_s
                             : u"Справка о работе приложения. Отвечай по ней обычным языком; не выдумывай пунктов меню и шагов сверх описанного."_s;
    return render(QVariantMap{{u"topics"_s, topics}, {u"count"_s, qint64(topics.size())}, {u"note"_s, note}});
}

QVariantMap AssistantTools::findingJSON(const RecognitionFinding &finding)
{
    QVariantMap row{{u"kind"_s, finding.kind},
                    {u"severity"_s, finding.severity},
                    {u"subject"_s, finding.subject},
                    {u"detail"_s, finding.detail},
                    {u"recommendation"_s, finding.recommendation}};
    if (finding.fixesFalse)
        row.insert(u"fixesFalseRecognitions"_s, *finding.fixesFalse);
    if (finding.losesCorrect)
        row.insert(u"wouldLoseCorrect"_s, *finding.losesCorrect);
    return row;
}

QCoro::Task<QString> AssistantTools::recognitionHealth()
{
    if (!onRecognitionHealth)
        co_return errorResult(u"аудит узнавания недоступен"_s);
    report(Activity::Kind::listing);
    const std::optional<RecognitionAudit> audit = co_await onRecognitionHealth();
    if (!audit) {
        co_return errorResult(u"проверку узнавания сейчас не выполнить: архив менялся во время обхода (или ответ остановлен). "
                              u"Повторно этот инструмент в этом ответе НЕ вызывай — скажи пользователю, что проверку можно "
                              u"запросить чуть позже или открыть «Люди → Проверка узнавания»."_s);
    }
    QVariantList issues;
    for (const RecognitionFinding &finding : audit->findings)
        issues.append(findingJSON(finding));
    // Voices below this many seconds of speech are not checked.
    constexpr int minimumSpeechSeconds = 30;
    const QString note = u"Это рекомендации. Удаление отпечатков и разбор встреч выполняет пользователь в разделе «Люди → Проверка узнавания» — "
                         u"ассистент сам ничего не меняет. «uncheckedVoicesTooLittleSpeech» — голоса, которые НЕ проверялись (в них меньше "_s
                         + QString::number(minimumSpeechSeconds)
                         + u"с речи, вывод был бы шумом); при ответе не выдавай отсутствие находок за полную чистоту, если это число заметное."_s;
    const QVariantMap result{{u"coveredMeetings"_s, audit->coveredMeetings},
                             {u"skippedMeetings"_s, audit->skippedMeetings},
                             {u"uncheckedVoicesTooLittleSpeech"_s, audit->thinQueries},
                             {u"issueCount"_s, qint64(issues.size())},
                             {u"issues"_s, issues},
                             {u"note"_s, note}};
    co_return render(result);
}

} // namespace sayloom

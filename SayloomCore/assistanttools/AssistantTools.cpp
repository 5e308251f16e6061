#include "AssistantTools.h"

#include "editing/RussianTexts.h"
#include "foundation/Error.h"
#include "foundation/MeetingLinks.h"
#include "foundation/UnicodeText.h"
#include "foundation/UuidText.h"
#include "people/PersonNameQuery.h"
#include "records/Utterance.h"
#include "search/TranscriptSearchIndex.h"
#include "store/Record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

const QString serializationError = u"ошибка сериализации"_s;

bool meetingNewerFirst(const Meeting &a, const Meeting &b)
{
    return a.startedAt() > b.startedAt();
}

std::optional<QJsonValue> jsonOf(const QVariant &value, bool isoDates);

std::optional<QJsonObject> jsonObjectOf(const QVariantMap &map, bool isoDates)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().metaType() == QMetaType::fromType<AssistantTools::ToolDate>()) {
            const Date date = it.value().value<AssistantTools::ToolDate>().date;
            object.insert(it.key(), AssistantTools::displayDate(date));
            if (isoDates)
                object.insert(it.key() + u"ISO"_s, AssistantTools::isoDate(date));
            continue;
        }
        std::optional<QJsonValue> converted = jsonOf(it.value(), isoDates);
        if (!converted)
            return std::nullopt;
        object.insert(it.key(), *converted);
    }
    return object;
}

std::optional<QJsonValue> jsonOf(const QVariant &value, bool isoDates)
{
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<AssistantTools::ToolDate>())
        return QJsonValue(AssistantTools::displayDate(value.value<AssistantTools::ToolDate>().date));
    if (type == QMetaType::fromType<QVariantMap>()) {
        std::optional<QJsonObject> object = jsonObjectOf(value.toMap(), isoDates);
        return object ? std::optional<QJsonValue>(*object) : std::nullopt;
    }
    if (type == QMetaType::fromType<QVariantList>()) {
        QJsonArray array;
        for (const QVariant &element : value.toList()) {
            std::optional<QJsonValue> converted = jsonOf(element, isoDates);
            if (!converted)
                return std::nullopt;
            array.append(*converted);
        }
        return QJsonValue(array);
    }
    if (type == QMetaType::fromType<QStringList>()) {
        return QJsonValue(QJsonArray::fromStringList(value.toStringList()));
    }
    switch (type.id()) {
    case QMetaType::QString: return QJsonValue(value.toString());
    case QMetaType::Bool: return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt: return QJsonValue(value.toLongLong());
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        return QJsonValue(number);
    }
    case QMetaType::Nullptr: return QJsonValue(QJsonValue::Null);
    default: return std::nullopt;
    }
}

QDateTime localTime(Date date)
{
    return date.toDateTime().toLocalTime();
}

} // namespace

// ---- Construction and dispatch ------------------------------------------------------------------

AssistantTools::AssistantTools(Config config, TranscriptSearchIndex &searchIndex)
    : m_config(std::move(config)), m_projectTree(m_config.allProjects), m_searchIndex(searchIndex)
{
}

QCoro::Task<QString> AssistantTools::execute(QString name, QString arguments)
{
    const QJsonDocument parsed = QJsonDocument::fromJson(arguments.toUtf8());
    const Arguments args = parsed.isObject() ? parsed.object() : Arguments();
    // Tools never throw: a failure of the store or of a worker becomes the tool's error text.
    std::optional<QString> failure;
    try {
        QCoro::Task<QString> running = dispatch(name, args);
        co_return co_await running;
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    co_return errorResult(*failure);
}

QCoro::Task<QString> AssistantTools::dispatch(QString name, Arguments args)
{
    if (const std::optional<QString> note = recordingNote(args))
        co_return errorResult(*note);
    if (const std::optional<QString> note = notTranscribedNote(name, args))
        co_return errorResult(*note);

    if (name == u"search_transcripts")
        co_return co_await searchTranscripts(args);
    if (name == u"grep_transcripts")
        co_return co_await grepTranscripts(args);
    if (name == u"recognition_health")
        co_return co_await recognitionHealth();
    if (name == u"read_transcript")
        co_return readTranscript(args);
    if (name == u"get_transcript_window")
        co_return getTranscriptWindow(args);
    if (name == u"get_participation")
        co_return getParticipation(args);
    if (name == u"list_attachments")
        co_return listAttachments(args);
    if (name == u"read_attachment")
        co_return readAttachment(args);
    if (name == u"get_bookmarks")
        co_return getBookmarks(args);
    if (name == u"list_people")
        co_return listPeople(args);
    if (name == u"get_person")
        co_return getPerson(args);
    if (name == u"list_projects")
        co_return listProjects(args);
    if (name == u"get_project")
        co_return getProject(args);
    if (name == u"get_scenario_results")
        co_return getScenarioResults(args);
    if (name == u"archive_stats")
        co_return archiveStats(args);
    if (name == u"list_meetings")
        co_return listMeetings(args);
    if (name == u"get_meeting")
        co_return getMeeting(args);
    if (name == u"export_meeting_markdown")
        co_return exportMeetingMarkdown(args);
    if (name == u"app_help")
        co_return appHelp(args);
    co_return errorResult(u"неизвестный инструмент: "_s + name);
}

QString AssistantTools::errorResult(const QString &text)
{
    return renderJSON(QVariantMap{{u"error"_s, text}}, false);
}

void AssistantTools::touch(const QUuid &meetingID)
{
    if (!m_touchedMeetingIDs.contains(meetingID))
        m_touchedMeetingIDs.append(meetingID);
}

void AssistantTools::report(Activity::Kind kind, const QString &text) const
{
    if (onActivity)
        onActivity(Activity{kind, text});
}

std::optional<QUuid> AssistantTools::namedMeetingID(const Arguments &arguments) const
{
    QJsonValue value = arguments.value(u"meeting_id"_s);
    if (!value.isString())
        value = arguments.value(u"id"_s);
    if (!value.isString())
        return std::nullopt;
    return uuidFromText(value.toString());
}

std::optional<QString> AssistantTools::recordingNote(const Arguments &arguments) const
{
    const auto &status = m_config.pipelineStatus;
    if (!status || status->recordingIDs.isEmpty())
        return std::nullopt;
    const std::optional<QUuid> id = namedMeetingID(arguments);
    if (!id || !status->recordingIDs.contains(*id))
        return std::nullopt;
    if (status->liveRecording && status->liveRecording->id == *id) {
        const auto &live = *status->liveRecording;
        QString note = u"запись этой встречи ещё идёт (начата "_s + displayDate(live.startedAt) + u", идёт "_s
                       + QString::number(qint64(std::floor(live.elapsedSeconds / 60))) + u" мин): расшифровка появится после окончания записи и обработки."_s;
        if (m_config.liveTranscriptHint)
            note += u" Если у идущего звонка идёт живая расшифровка, её черновик (без узнавания голосов) отдаёт get_live_transcript."_s;
        return note;
    }
    return u"эта встреча ещё записывается (или запись прервана и ждёт восстановления при следующем запуске Sayloom): расшифровки у неё пока нет"_s;
}

std::optional<QString> AssistantTools::notTranscribedNote(const QString &name, const Arguments &arguments) const
{
    if (!m_config.pipelineStatus || !transcriptToolNames().contains(name))
        return std::nullopt;
    const std::optional<QUuid> id = namedMeetingID(arguments);
    if (!id)
        return std::nullopt;
    const std::optional<Meeting> meeting = poolMeeting(*id);
    if (!meeting || !awaitsTranscript(*meeting))
        return std::nullopt;
    const std::optional<QVariantMap> note = pipelineNote(*meeting);
    if (note && note->value(u"note"_s).metaType() == QMetaType::fromType<QString>())
        return u"расшифровка этой встречи ещё не готова. "_s + note->value(u"note"_s).toString();
    return std::nullopt;
}

const QSet<QString> &AssistantTools::transcriptToolNames()
{
    static const QSet<QString> names{u"search_transcripts"_s, u"grep_transcripts"_s, u"read_transcript"_s,
                                     u"get_transcript_window"_s, u"export_meeting_markdown"_s, u"get_participation"_s};
    return names;
}

// ---- Pipeline notes -----------------------------------------------------------------------------

namespace {

bool hasLines(const Meeting &meeting)
{
    return !liveModels(meeting.utterances()).isEmpty();
}

const QString notReadyYet = u"Транскрипта пока нет — это значит «ещё не готово», а не «разговора не было»."_s;

} // namespace

bool AssistantTools::awaitsTranscript(const Meeting &meeting) const
{
    if (!m_config.pipelineStatus)
        return false;
    const auto entry = m_config.pipelineStatus->entries.constFind(meeting.id());
    if (entry != m_config.pipelineStatus->entries.cend()) {
        switch (entry->stage) {
        case ArchivePipelineStatus::Stage::queued:
        case ArchivePipelineStatus::Stage::transcribing: return true;
        case ArchivePipelineStatus::Stage::reprocessing: return !hasLines(meeting);
        case ArchivePipelineStatus::Stage::summarizing: return false;
        }
    }
    return meeting.phase() == MeetingPhase::processing && !hasLines(meeting);
}

std::optional<QVariantMap> AssistantTools::pipelineNote(const Meeting &meeting) const
{
    if (!m_config.pipelineStatus)
        return std::nullopt;
    QVariantMap note;
    const auto entry = m_config.pipelineStatus->entries.constFind(meeting.id());
    if (entry != m_config.pipelineStatus->entries.cend()) {
        note.insert(u"stage"_s, ArchivePipelineStatus::rawValue(entry->stage));
        switch (entry->stage) {
        case ArchivePipelineStatus::Stage::queued: {
            note.insert(u"ahead"_s, entry->ahead);
            QString text = u"Расшифровка в очереди; встреч перед ней: "_s + QString::number(entry->ahead) + u". "_s + notReadyYet;
            if (entry->waitsForRecording)
                text += u" Очередь ждёт окончания идущей записи."_s;
            note.insert(u"note"_s, text);
            break;
        }
        case ArchivePipelineStatus::Stage::transcribing:
            note.insert(u"ahead"_s, 0);
            note.insert(u"note"_s, QString(u"Идёт расшифровка. "_s + notReadyYet));
            break;
        case ArchivePipelineStatus::Stage::reprocessing:
            note.insert(u"note"_s, u"Встреча расшифровывается заново — текст может смениться."_s);
            break;
        case ArchivePipelineStatus::Stage::summarizing:
            note.insert(u"note"_s, u"Транскрипт готов; саммари ещё готовится."_s);
            break;
        }
        if (entry->progress)
            note.insert(u"progress"_s, *entry->progress);
        return note;
    }
    if (meeting.phase() != MeetingPhase::processing)
        return std::nullopt;
    note.insert(u"stage"_s, u"pending"_s);
    note.insert(u"note"_s, hasLines(meeting) ? u"Обработка не завершена — текст может ещё измениться."_s
                                             : QString(u"Обработка не завершена. "_s + notReadyYet));
    return note;
}

QVariantMap AssistantTools::liveRecordingNote(const ArchivePipelineStatus::LiveRecording &recording) const
{
    QVariantMap note;
    note.insert(u"id"_s, uuidText(recording.id));
    note.insert(u"startedAt"_s, QVariant::fromValue(ToolDate{recording.startedAt}));
    note.insert(u"elapsedMin"_s, qint64(std::floor(recording.elapsedSeconds / 60)));
    QString text = u"Звонок ещё записывается. Текста и участников пока нет: расшифровка появится после окончания записи и обработки. Это не встреча архива — не пересказывай её и не подменяй другой встречей."_s;
    if (m_config.liveTranscriptHint)
        text += u" Если у идущего звонка идёт живая расшифровка, её черновик (без узнавания голосов) отдаёт get_live_transcript."_s;
    note.insert(u"note"_s, text);
    if (!recording.app.isEmpty())
        note.insert(u"app"_s, recording.app);
    if (m_config.meetingLinks)
        note.insert(u"link"_s, meetingWebLink(recording.id).toString());
    return note;
}

// ---- Rendering ----------------------------------------------------------------------------------

QString AssistantTools::renderJSON(const QVariant &value, bool isoDates)
{
    const std::optional<QJsonValue> converted = jsonOf(value, isoDates);
    if (converted && converted->isObject())
        return QString::fromUtf8(QJsonDocument(converted->toObject()).toJson(QJsonDocument::Compact));
    if (converted && converted->isArray())
        return QString::fromUtf8(QJsonDocument(converted->toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"error"_s, serializationError}}).toJson(QJsonDocument::Compact));
}

QString AssistantTools::displayDate(Date date)
{
    // Russian medium date and short time: "5 мар. 2025 г., 14:30".
    static const QLocale russian(u"ru_RU"_s);
    return russian.toString(localTime(date), u"d MMM yyyy 'г'., HH:mm"_s);
}

QString AssistantTools::isoDate(Date date)
{
    const QDateTime local = localTime(date);
    const int offset = local.offsetFromUtc();
    QString text = local.toString(u"yyyy-MM-dd'T'HH:mm:ss"_s);
    if (offset == 0)
        return text + u'Z';
    const int minutes = std::abs(offset) / 60;
    return text + (offset < 0 ? u'-' : u'+') + QString::asprintf("%02d:%02d", minutes / 60, minutes % 60);
}

QString AssistantTools::clockText(Date moment, Date reference)
{
    const QDateTime local = localTime(moment);
    if (local.date() == localTime(reference).date())
        return local.toString(u"HH:mm"_s);
    return local.toString(u"yyyy-MM-dd HH:mm"_s);
}

QString AssistantTools::cutWithNote(const QString &text, qsizetype limit, const QString &mark)
{
    if (graphemeCount(text) <= limit)
        return text;
    QString kept = leadingGraphemes(text, limit);
    const qsizetype lineBreak = kept.lastIndexOf(u'\n');
    if (lineBreak >= 0)
        kept.truncate(lineBreak);
    return kept + u"\n…\n["_s + mark + u']';
}

std::optional<QString> AssistantTools::shortenSummary(const QString &text, qsizetype limit)
{
    if (graphemeCount(text) <= limit)
        return std::nullopt;
    const QString head = leadingGraphemes(text, limit);
    const qsizetype sentenceEnd = head.lastIndexOf(u". "_s);
    if (sentenceEnd >= 0 && graphemeCount(head.left(sentenceEnd)) >= limit / 2)
        return head.left(sentenceEnd) + u'.';
    const qsizetype space = head.lastIndexOf(u' ');
    if (space >= 0)
        return head.left(space) + u'…';
    return head + u'…';
}

QString AssistantTools::oneLine(const QString &text)
{
    static const QRegularExpression lineBreaks(u"[\\n\\r\\x{2028}\\x{2029}\\x{0085}\\x{000B}\\x{000C}]"_s);
    if (!text.contains(lineBreaks))
        return text;
    QStringList pieces = text.split(lineBreaks, Qt::SkipEmptyParts);
    return pieces.join(u' ');
}

QVariantMap AssistantTools::listEnvelope(const QString &key, const QVariantList &items, qint64 total)
{
    return {{key, items}, {u"count"_s, qint64(items.size())}, {u"total"_s, total}, {u"hasMore"_s, items.size() < total}};
}

// ---- Arguments ----------------------------------------------------------------------------------

bool AssistantTools::hasArgument(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return false;
    if (value.isString())
        return !value.toString().trimmed().isEmpty();
    return true;
}

std::optional<qint64> AssistantTools::intArgument(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        const double whole = std::trunc(number);
        if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
            return std::nullopt;
        const qint64 exact = value.toInteger(std::numeric_limits<qint64>::min());
        return exact != std::numeric_limits<qint64>::min() ? exact : qint64(whole);
    }
    if (value.isString()) {
        static const QRegularExpression integer(u"^[+-]?[0-9]+$"_s);
        const QString text = value.toString();
        if (!integer.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        return ok ? std::optional<qint64>(number) : std::nullopt;
    }
    return std::nullopt;
}

qint64 AssistantTools::limitArgument(const QJsonValue &value, qint64 fallback, qint64 minimum)
{
    const qint64 given = intArgument(value).value_or(fallback);
    return std::min(std::max(given, minimum), maximumLimit);
}

std::optional<QString> AssistantTools::lowercasedTextArgument(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text.toLower();
}

std::optional<Date> AssistantTools::dayArgument(const QJsonValue &value, bool endOfDay)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    static const QRegularExpression dayForm(u"^[0-9]{4}-[0-9]{2}-[0-9]{2}$"_s);
    if (!dayForm.match(text).hasMatch())
        return std::nullopt;
    QDate day = QDate::fromString(text, u"yyyy-MM-dd"_s);
    if (!day.isValid())
        return std::nullopt;
    if (endOfDay)
        day = day.addDays(1);
    // The local zone as it is now (a change of the system's zone counts at the next call).
    const QDateTime midnight = day.startOfDay(QTimeZone::systemTimeZone());
    if (!midnight.isValid())
        return std::nullopt;
    return Date::fromDateTime(midnight);
}

std::optional<double> AssistantTools::secondsArgument(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    static const QRegularExpression decimal(u"^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"_s);
    if (decimal.match(text).hasMatch())
        return text.toDouble();
    const QStringList pieces = text.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() < 2 || pieces.size() > 3)
        return std::nullopt;
    static const QRegularExpression whole(u"^[0-9]+$"_s);
    double seconds = 0;
    for (const QString &piece : pieces) {
        if (!whole.match(piece).hasMatch())
            return std::nullopt;
        seconds = seconds * 60 + piece.toDouble();
    }
    return seconds;
}

std::optional<double> AssistantTools::clockArgument(const QJsonValue &value, Date meetingStart)
{
    if (!value.isString())
        return std::nullopt;
    const QStringList pieces = value.toString().trimmed().split(u':');
    if (pieces.size() < 2 || pieces.size() > 3)
        return std::nullopt;
    static const QRegularExpression whole(u"^[0-9]+$"_s);
    int parts[3] = {0, 0, 0};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!whole.match(pieces[i]).hasMatch() || pieces[i].size() > 2)
            return std::nullopt;
        parts[i] = pieces[i].toInt();
    }
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
        return std::nullopt;
    const QDateTime start = localTime(meetingStart);
    QDateTime moment(start.date(), QTime(parts[0], parts[1], parts[2]), QTimeZone::systemTimeZone());
    if (!moment.isValid())
        return std::nullopt;
    double seconds = Date::fromDateTime(moment).secondsSince(meetingStart);
    if (seconds < -43200) {
        moment = QDateTime(start.date().addDays(1), QTime(parts[0], parts[1], parts[2]), QTimeZone::systemTimeZone());
        seconds = Date::fromDateTime(moment).secondsSince(meetingStart);
    }
    return std::max(0.0, seconds);
}

bool AssistantTools::isUnboundedQuantifier(const QList<QChar> &pattern, qsizetype index)
{
    if (index < 0 || index >= pattern.size())
        return false;
    const QChar c = pattern[index];
    if (c == u'*' || c == u'+')
        return true;
    if (c != u'{')
        return false;
    for (qsizetype i = index + 1; i < pattern.size(); ++i) {
        if (pattern[i] == u'}')
            return i > index + 1 && pattern[i - 1] == u',';
    }
    return false;
}

bool AssistantTools::hasNestedQuantifier(const QString &pattern)
{
    const QList<QChar> characters(pattern.cbegin(), pattern.cend());
    bool escaped = false;
    bool inClass = false;
    bool current = false;
    QList<bool> stack;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QChar c = characters[i];
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == u'\\') {
            escaped = true;
            continue;
        }
        if (inClass) {
            if (c == u']')
                inClass = false;
            continue;
        }
        if (c == u'[') {
            inClass = true;
        } else if (c == u'(') {
            stack.append(current);
            current = false;
        } else if (c == u')') {
            const bool inner = current;
            const bool outer = stack.isEmpty() ? false : stack.takeLast();
            const bool quantified = isUnboundedQuantifier(characters, i + 1);
            if (inner && quantified)
                return true;
            current = outer || inner || quantified;
        } else if (c == u'*' || c == u'+') {
            current = true;
        } else if (c == u'{' && isUnboundedQuantifier(characters, i)) {
            current = true;
        }
    }
    return false;
}

// ---- Scope --------------------------------------------------------------------------------------

AssistantTools::DateRange AssistantTools::dateRange(const Arguments &arguments) const
{
    DateRange range;
    const QJsonValue from = arguments.value(u"from"_s);
    const QJsonValue to = arguments.value(u"to"_s);
    range.start = dayArgument(from, false);
    range.end = dayArgument(to, true);
    if (hasArgument(from) && !range.start)
        range.error = u"from должен быть датой в формате ГГГГ-ММ-ДД"_s;
    else if (hasArgument(to) && !range.end)
        range.error = u"to должен быть датой в формате ГГГГ-ММ-ДД"_s;
    if (range.error) {
        range.start.reset();
        range.end.reset();
    }
    return range;
}

std::variant<QList<Meeting>, QString> AssistantTools::resolveScope(const Arguments &arguments) const
{
    QList<Meeting> working;
    const QJsonValue meetingValue = arguments.value(u"meeting_id"_s);
    if (hasArgument(meetingValue)) {
        const QString text = meetingValue.isString() ? meetingValue.toString() : QString();
        const std::optional<QUuid> id = meetingValue.isString() && text.size() == 36 ? uuidFromText(text) : std::nullopt;
        if (!id)
            return u"meeting_id должен быть UUID встречи"_s;
        const std::optional<Meeting> meeting = poolMeeting(*id);
        if (!meeting)
            return u"встреча не найдена в текущей области"_s;
        working.append(*meeting);
    } else {
        working = m_config.pool;
    }

    if (const std::optional<QString> wanted = lowercasedTextArgument(arguments.value(u"project"_s))) {
        const std::optional<Project> project = firstProjectNamed(scopeProjects(), *wanted);
        if (!project)
            return u"проект не найден в текущей области"_s;
        QSet<QUuid> inProject;
        for (const Meeting &meeting : meetingsInProjectSubtree(*project))
            inProject.insert(meeting.id());
        QList<Meeting> kept;
        for (const Meeting &meeting : working) {
            if (inProject.contains(meeting.id()))
                kept.append(meeting);
        }
        working = kept;
    }

    const DateRange range = dateRange(arguments);
    if (range.error)
        return *range.error;
    if (!range.start && !range.end)
        return working;
    QList<Meeting> dated;
    for (const Meeting &meeting : working) {
        if (range.contains(meeting.startedAt()))
            dated.append(meeting);
    }
    return dated;
}

QList<Meeting> AssistantTools::meetingsInProjectSubtree(const Project &project) const
{
    const QSet<QUuid> subtree = m_projectTree.scopeIDs(project.id(), false);
    QSet<QUuid> ids;
    for (const Project &candidate : m_config.allProjects) {
        if (!subtree.contains(candidate.id()))
            continue;
        for (const Meeting &meeting : liveModels(candidate.meetings()))
            ids.insert(meeting.id());
    }
    if (ids.isEmpty()) {
        for (const Meeting &meeting : liveModels(project.meetings()))
            ids.insert(meeting.id());
    }
    QList<Meeting> meetings;
    for (const Meeting &meeting : m_config.pool) {
        if (ids.contains(meeting.id()))
            meetings.append(meeting);
    }
    return meetings;
}

QList<Project> AssistantTools::scopeProjects() const
{
    QList<Project> candidates;
    QSet<QUuid> seen;
    auto consider = [&](const QList<Project> &projects) {
        for (const Project &project : liveModels(projects)) {
            if (!seen.contains(project.id())) {
                seen.insert(project.id());
                candidates.append(project);
            }
        }
    };
    for (const Meeting &meeting : m_config.pool)
        consider(meeting.projects());
    consider(m_config.projectsInScope);
    if (m_config.allProjects.isEmpty())
        return candidates;
    QSet<QUuid> wanted = seen;
    for (const Project &project : candidates) {
        for (const ProjectTree::Node &ancestor : m_projectTree.path(project.id()))
            wanted.insert(ancestor.id);
    }
    QList<Project> ordered;
    for (const ProjectTree::MenuEntry &entry : m_projectTree.menuEntries()) {
        if (!wanted.contains(entry.id))
            continue;
        for (const Project &project : m_config.allProjects) {
            if (project.id() == entry.id) {
                ordered.append(project);
                break;
            }
        }
    }
    return ordered;
}

QString AssistantTools::ownerDepartment() const
{
    for (const Meeting &meeting : m_config.pool) {
        for (const Speaker &speaker : liveModels(meeting.participantSpeakers())) {
            if (speaker.isLocalUser())
                return speaker.department().trimmed();
        }
    }
    return QString();
}

QVariantMap AssistantTools::notYetTranscribedExtras(const QList<Meeting> &meetings, const Arguments &arguments) const
{
    QVariantMap extras;
    if (!m_config.pipelineStatus)
        return extras;
    QList<Meeting> pending;
    for (const Meeting &meeting : meetings) {
        if (awaitsTranscript(meeting))
            pending.append(meeting);
    }
    std::stable_sort(pending.begin(), pending.end(), meetingNewerFirst);
    if (pending.size() > 10)
        pending.erase(pending.begin() + 10, pending.end());
    if (!pending.isEmpty()) {
        QVariantList rows;
        for (const Meeting &meeting : pending) {
            QVariantMap row{{u"id"_s, uuidText(meeting.id())},
                            {u"title"_s, meeting.title()},
                            {u"date"_s, QVariant::fromValue(ToolDate{meeting.startedAt()})}};
            if (const std::optional<QVariantMap> note = pipelineNote(meeting))
                row.insert(u"pipeline"_s, *note);
            rows.append(row);
        }
        extras.insert(u"notYetTranscribed"_s, rows);
    }
    const DateRange range = dateRange(arguments);
    const auto &live = m_config.pipelineStatus->liveRecording;
    if (live && range.contains(live->startedAt) && !arguments.value(u"meeting_id"_s).isString())
        extras.insert(u"liveRecording"_s, liveRecordingNote(*live));
    return extras;
}

// ---- Transcript text ----------------------------------------------------------------------------

QList<Utterance> AssistantTools::lines(const Meeting &meeting)
{
    QList<Utterance> live = liveModels(meeting.utterances());
    std::stable_sort(live.begin(), live.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    return live;
}

QString AssistantTools::transcriptLine(const Meeting &meeting, const Utterance &line)
{
    const double start = std::isfinite(line.start()) ? line.start() : 0.0;
    const Date moment = meeting.startedAt().addingSeconds(std::max(0.0, start));
    return u'[' + timestampText(start) + u" · "_s + clockText(moment, meeting.startedAt()) + u"] "_s + line.speakerName() + u": "_s
           + oneLine(line.displayText());
}

QString AssistantTools::transcriptText(const Meeting &meeting)
{
    QStringList text;
    for (const Utterance &line : lines(meeting))
        text.append(transcriptLine(meeting, line));
    return text.join(u'\n');
}

QVariantMap AssistantTools::meetingRow(const Meeting &meeting, qsizetype summaryLimit) const
{
    QVariantMap row;
    row.insert(u"id"_s, uuidText(meeting.id()));
    row.insert(u"title"_s, meeting.title());
    row.insert(u"date"_s, QVariant::fromValue(ToolDate{meeting.startedAt()}));
    row.insert(u"durationMin"_s, qint64(std::round(meeting.duration() / 60)));
    row.insert(u"participants"_s, liveNames(meeting.participantSpeakers(), &Speaker::name));
    row.insert(u"processingState"_s, meeting.processingState());
    if (m_config.meetingLinks) {
        row.insert(u"link"_s, meetingWebLink(meeting.id()).toString());
        row.insert(u"appLink"_s, meetingAppLink(meeting.id()).toString());
    }
    if (meeting.isFavorite())
        row.insert(u"favorite"_s, true);
    const QStringList projects = liveNames(meeting.projects(), &Project::name);
    if (!projects.isEmpty())
        row.insert(u"projects"_s, projects);
    const QString summary = meeting.summary().value_or(QString()).trimmed();
    if (!summary.isEmpty()) {
        if (const std::optional<QString> shortened = shortenSummary(summary, summaryLimit)) {
            row.insert(u"summary"_s, *shortened);
            row.insert(u"summaryTruncated"_s, true);
        } else {
            row.insert(u"summary"_s, summary);
        }
    }
    return row;
}

std::optional<Meeting> AssistantTools::poolMeeting(const QUuid &id) const
{
    for (const Meeting &meeting : m_config.pool) {
        if (meeting.id() == id)
            return meeting;
    }
    return std::nullopt;
}

std::variant<Meeting, QString> AssistantTools::meetingUnderKey(const Arguments &arguments, const QString &key, const QString &missing) const
{
    const QJsonValue value = arguments.value(key);
    const std::optional<QUuid> id = value.isString() ? uuidFromText(value.toString()) : std::nullopt;
    if (!id)
        return missing;
    if (std::optional<Meeting> meeting = poolMeeting(*id))
        return *meeting;
    return u"встреча не найдена в текущей области"_s;
}

std::optional<Project> AssistantTools::firstProjectNamed(const QList<Project> &projects, const QString &lowered)
{
    for (const Project &project : projects) {
        if (project.name().toLower().contains(lowered))
            return project;
    }
    return std::nullopt;
}

std::optional<Meeting> AssistantTools::meetingArgument(const Arguments &arguments)
{
    const std::optional<QUuid> id = namedMeetingID(arguments);
    const std::optional<Meeting> meeting = id ? poolMeeting(*id) : std::nullopt;
    if (meeting) {
        report(Activity::Kind::reading, meeting->title());
        touch(meeting->id());
    }
    return meeting;
}

} // namespace sayloom

// The tools that read transcripts: word search over the index, literal and regular-expression
// search, pages of lines and time windows.

#include "AssistantTools.h"

#include "editing/RussianTexts.h"
#include "foundation/UnicodeText.h"
#include "foundation/UuidText.h"
#include "people/PersonNameQuery.h"
#include "records/Utterance.h"
#include "search/TranscriptSearchIndex.h"

#include <QCoroFuture>
#include <QDeadlineTimer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <unicode/uregex.h>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

using Document = TranscriptSearchIndex::Document;

// Background work of the tools: below the interface's threads.
QThreadPool &utilityPool()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(2);
        created->setThreadPriority(QThread::LowPriority);
        return created;
    }();
    return *pool;
}

QString sourceLabel(Document::Kind kind)
{
    return kind == Document::Kind::title ? u"название встречи"_s : u"саммари встречи"_s;
}

// The keys shared by a search hit and a grep row about one document.
void putPlace(QVariantMap &row, const QUuid &meetingID, const QString &title, Date date, Document::Kind kind,
              const QString &speaker, double start)
{
    row.insert(u"meetingId"_s, uuidText(meetingID));
    row.insert(u"title"_s, title);
    row.insert(u"date"_s, QVariant::fromValue(AssistantTools::ToolDate{date}));
    if (kind != Document::Kind::transcript) {
        row.insert(u"source"_s, sourceLabel(kind));
        return;
    }
    const double offset = std::isfinite(start) ? std::max(0.0, start) : 0.0;
    row.insert(u"speaker"_s, speaker);
    row.insert(u"time"_s, timestampText(offset));
    row.insert(u"clock"_s, AssistantTools::clockText(date.addingSeconds(offset), date));
}

QList<Meeting> newestFirst(QList<Meeting> meetings)
{
    std::stable_sort(meetings.begin(), meetings.end(), [](const Meeting &a, const Meeting &b) { return a.startedAt() > b.startedAt(); });
    return meetings;
}

// What one grep pass found: the documents of the rows (with their match in UTF-16 units), the
// counts, and whether the time budget ended it.
struct GrepOutcome {
    struct Row {
        qsizetype document = 0;
        qsizetype matchStart = 0;
        qsizetype matchLength = 0;
    };
    QList<Row> rows;
    qint64 total = 0;
    QSet<QUuid> meetings;
    bool truncated = false;
};

struct GrepRequest {
    QString pattern;
    bool regex = false;
    bool caseSensitive = false;
    qint64 limit = 30;
    QStringList speakerWords;
    TranscriptSearchIndex::Documents documents;
};

struct RegexCloser {
    void operator()(URegularExpression *expression) const { uregex_close(expression); }
};
using Regex = std::unique_ptr<URegularExpression, RegexCloser>;

Regex compile(const QString &pattern, bool caseSensitive)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    Regex expression(uregex_open(reinterpret_cast<const UChar *>(pattern.utf16()), int32_t(pattern.size()),
                                 caseSensitive ? 0 : UREGEX_CASE_INSENSITIVE, &parseError, &status));
    if (U_FAILURE(status))
        return nullptr;
    return expression;
}

// Runs on a worker: every document in order, the 2 s budget checked before each document and
// bounding each match (ICU's own time and stack limits), so that no pattern holds the pass longer.
GrepOutcome grep(const GrepRequest &request)
{
    GrepOutcome outcome;
    const QDeadlineTimer deadline(AssistantTools::regexBudgetMilliseconds);
    Regex expression;
    if (request.regex) {
        expression = compile(request.pattern, request.caseSensitive);
        if (!expression)
            return outcome;
        UErrorCode status = U_ZERO_ERROR;
        uregex_setStackLimit(expression.get(), 1 << 20, &status);
    }
    std::optional<PersonNameQuery::Matcher> matcher;
    if (!request.speakerWords.isEmpty())
        matcher.emplace(request.speakerWords);
    for (qsizetype i = 0; i < request.documents.size(); ++i) {
        const Document &document = request.documents[i];
        if (request.regex && deadline.hasExpired()) {
            outcome.truncated = true;
            return outcome;
        }
        if (matcher && (document.kind != Document::Kind::transcript || !matcher->matches(document.speaker)))
            continue;
        qsizetype start = -1;
        qsizetype length = 0;
        if (request.regex) {
            const QString text = document.text.size() > AssistantTools::regexTextLimit
                                     ? leadingGraphemes(document.text, AssistantTools::regexTextLimit)
                                     : document.text;
            UErrorCode status = U_ZERO_ERROR;
            // ICU counts its limit in match steps of roughly a millisecond.
            const qint64 remaining = std::max<qint64>(1, deadline.remainingTime());
            uregex_setTimeLimit(expression.get(), int32_t(std::min<qint64>(remaining, AssistantTools::regexBudgetMilliseconds)), &status);
            uregex_setText(expression.get(), reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
            const UBool found = uregex_find(expression.get(), 0, &status);
            if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW || deadline.hasExpired()) {
                outcome.truncated = true;
                return outcome;
            }
            if (U_SUCCESS(status) && found) {
                start = uregex_start(expression.get(), 0, &status);
                length = uregex_end(expression.get(), 0, &status) - start;
            }
            // Release the text before it goes out of scope.
            UErrorCode ignored = U_ZERO_ERROR;
            uregex_setText(expression.get(), u"", 0, &ignored);
        } else {
            start = document.text.indexOf(request.pattern, 0, request.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
            length = request.pattern.size();
        }
        if (start < 0)
            continue;
        ++outcome.total;
        outcome.meetings.insert(document.meetingID);
        if (outcome.rows.size() < request.limit)
            outcome.rows.append({i, start, length});
    }
    return outcome;
}

} // namespace

// ---- search_transcripts -------------------------------------------------------------------------

QCoro::Task<QString> AssistantTools::searchTranscripts(Arguments arguments)
{
    const QJsonValue queryValue = arguments.value(u"query"_s);
    const QString query = queryValue.isString() ? queryValue.toString().trimmed() : QString();
    if (query.isEmpty())
        co_return errorResult(u"пустой запрос"_s);
    const qint64 limit = limitArgument(arguments.value(u"limit"_s), 20, 1);
    const QJsonValue speakerValue = arguments.value(u"speaker"_s);
    std::optional<QString> speaker;
    if (speakerValue.isString() && !speakerValue.toString().trimmed().isEmpty())
        speaker = speakerValue.toString().trimmed();

    std::variant<QList<Meeting>, QString> scope = resolveScope(arguments);
    if (const QString *error = std::get_if<QString>(&scope))
        co_return errorResult(*error);
    const QList<Meeting> &meetings = std::get<QList<Meeting>>(scope);
    report(Activity::Kind::searching, query);

    const TranscriptSearchIndex::Corpus corpus = m_searchIndex.corpus(newestFirst(meetings));
    const QVariantMap extras = notYetTranscribedExtras(meetings, arguments);

    auto score = [query, corpus, limit, speaker] { return TranscriptSearchIndex::search(query, corpus, limit, speaker); };
    QFuture<TranscriptSearchIndex::SearchResult> scoring = QtConcurrent::run(&utilityPool(), std::move(score));
    const TranscriptSearchIndex::SearchResult found = co_await scoring;

    QVariantList results;
    for (const TranscriptSearchIndex::Hit &hit : found.hits) {
        touch(hit.meetingID);
        QVariantMap row;
        putPlace(row, hit.meetingID, hit.title, hit.date, hit.kind, hit.speaker, hit.start);
        row.insert(u"snippet"_s, hit.snippet);
        if (hit.isPhonetic)
            row.insert(u"match"_s, u"по звучанию, не буквально"_s);
        results.append(row);
    }
    QVariantMap result = listEnvelope(u"results"_s, results, found.counts.total);
    result.insert(u"exactCount"_s, found.counts.exact);
    result.insert(u"meetingCount"_s, found.counts.meetings);
    result.insert(extras);
    co_return render(result);
}

// ---- grep_transcripts ---------------------------------------------------------------------------

QCoro::Task<QString> AssistantTools::grepTranscripts(Arguments arguments)
{
    GrepRequest request;
    const QJsonValue patternValue = arguments.value(u"pattern"_s);
    request.pattern = patternValue.isString() ? patternValue.toString() : QString();
    if (request.pattern.isEmpty())
        co_return errorResult(u"пустой шаблон"_s);
    request.regex = arguments.value(u"regex"_s).toBool(false);
    request.caseSensitive = arguments.value(u"case_sensitive"_s).toBool(false);
    request.limit = limitArgument(arguments.value(u"limit"_s), 30, 1);
    const QJsonValue speakerValue = arguments.value(u"speaker"_s);
    if (speakerValue.isString())
        request.speakerWords = PersonNameQuery::words(speakerValue.toString());

    std::variant<QList<Meeting>, QString> scope = resolveScope(arguments);
    if (const QString *error = std::get_if<QString>(&scope))
        co_return errorResult(*error);
    const QList<Meeting> &meetings = std::get<QList<Meeting>>(scope);
    report(Activity::Kind::searching, request.pattern);

    if (request.regex) {
        if (hasNestedQuantifier(request.pattern))
            co_return errorResult(u"шаблон с вложенным квантификатором (например «(a+)+») отклонён: такие выражения способны считаться часами. Перепишите без вложенности или используйте regex: false"_s);
        if (request.pattern.size() > regexPatternLimit)
            co_return errorResult(u"слишком длинный шаблон (>"_s + QString::number(regexPatternLimit)
                                  + u" символов) — сузьте его или используйте regex: false"_s);
        if (!compile(request.pattern, request.caseSensitive))
            co_return errorResult(u"неверное регулярное выражение: "_s + request.pattern);
    }

    request.documents = m_searchIndex.documents(newestFirst(meetings));
    const TranscriptSearchIndex::Documents documents = request.documents;
    auto pass = [request = std::move(request)] { return grep(request); };
    QFuture<GrepOutcome> running = QtConcurrent::run(&utilityPool(), std::move(pass));
    const GrepOutcome outcome = co_await running;

    QVariantList rows;
    for (const GrepOutcome::Row &found : outcome.rows) {
        const Document &document = documents[found.document];
        touch(document.meetingID);
        QVariantMap row;
        putPlace(row, document.meetingID, document.title, document.date, document.kind, document.speaker, document.start);
        QString text = document.text;
        if (document.kind != Document::Kind::transcript && graphemeCount(text) > TranscriptSearchIndex::snippetLength) {
            const qsizetype first = graphemeCount(text.left(found.matchStart));
            const qsizetype last = first + graphemeCount(text.mid(found.matchStart, found.matchLength));
            text = TranscriptSearchIndex::snippet(text, std::make_pair(first, last), TranscriptSearchIndex::snippetLength);
        }
        row.insert(u"text"_s, text);
        rows.append(row);
    }
    if (outcome.truncated) {
        co_return render(QVariantMap{
            {u"results"_s, rows},
            {u"count"_s, qint64(rows.size())},
            {u"foundSoFar"_s, outcome.total},
            {u"meetingsSoFar"_s, qint64(outcome.meetings.size())},
            {u"searchTruncated"_s, true},
            {u"hint"_s, u"проход прерван по времени: шаблон слишком дорогой. Пустой или короткий результат здесь НЕ означает, что в архиве ничего нет — сузьте область (meeting_id/project/даты) и повторите"_s}});
    }
    QVariantMap result = listEnvelope(u"results"_s, rows, outcome.total);
    result.insert(u"meetingCount"_s, qint64(outcome.meetings.size()));
    result.insert(notYetTranscribedExtras(meetings, arguments));
    co_return render(result);
}

// ---- read_transcript and get_transcript_window --------------------------------------------------

QVariantMap AssistantTools::transcriptPage(const Meeting &meeting, const QList<Utterance> &run, qsizetype total,
                                           std::optional<qint64> offset) const
{
    QStringList taken;
    qsizetype size = 0;
    for (const Utterance &line : run) {
        const QString text = transcriptLine(meeting, line);
        const qsizetype characters = graphemeCount(text);
        const qsizetype grown = size + characters + (taken.isEmpty() ? 0 : 1);
        if (!taken.isEmpty() && grown > m_config.transcriptCharLimit)
            break;
        taken.append(text);
        size = grown;
    }
    QVariantMap page{{u"meetingId"_s, uuidText(meeting.id())},
                     {u"title"_s, meeting.title()},
                     {u"total"_s, qint64(total)},
                     {u"returned"_s, qint64(taken.size())},
                     {u"lines"_s, taken.join(u'\n')}};
    if (!offset) {
        if (taken.size() < run.size()) {
            page.insert(u"windowTruncated"_s, true);
            page.insert(u"hint"_s, u"интервал не поместился целиком — возьми более узкий from/to"_s);
        }
        return page;
    }
    const qint64 next = *offset + taken.size();
    page.insert(u"offset"_s, *offset);
    page.insert(u"hasMore"_s, next < total);
    if (next < total)
        page.insert(u"nextOffset"_s, next);
    return page;
}

QString AssistantTools::readTranscript(const Arguments &arguments)
{
    const std::optional<Meeting> meeting = meetingArgument(arguments);
    if (!meeting)
        return errorResult(u"нужен meeting_id встречи из текущей области"_s);
    const QJsonValue offsetValue = arguments.value(u"offset"_s);
    const QJsonValue limitValue = arguments.value(u"limit"_s);
    if (hasArgument(offsetValue) && !intArgument(offsetValue))
        return errorResult(u"offset должен быть целым числом"_s);
    if (hasArgument(limitValue) && !intArgument(limitValue))
        return errorResult(u"limit должен быть целым числом"_s);
    const QList<Utterance> all = lines(*meeting);
    const qint64 total = all.size();
    const qint64 offset = std::max<qint64>(0, intArgument(offsetValue).value_or(0));
    const qint64 limit = limitArgument(limitValue, 200, 1);
    if (offset < total)
        return render(transcriptPage(*meeting, all.mid(offset, std::min(offset + limit, total) - offset), total, offset));
    return render(QVariantMap{{u"meetingId"_s, uuidText(meeting->id())},
                              {u"title"_s, meeting->title()},
                              {u"total"_s, total},
                              {u"offset"_s, offset},
                              {u"returned"_s, 0},
                              {u"hasMore"_s, false},
                              {u"lines"_s, QString()}});
}

QString AssistantTools::getTranscriptWindow(const Arguments &arguments)
{
    const std::optional<Meeting> meeting = meetingArgument(arguments);
    if (!meeting)
        return errorResult(u"нужен meeting_id встречи из текущей области"_s);
    const Date start = meeting->startedAt();
    std::optional<double> bounds[2];
    const QString keys[2] = {u"from"_s, u"to"_s};
    for (int i = 0; i < 2; ++i) {
        const QJsonValue value = arguments.value(keys[i]);
        if (hasArgument(value)) {
            bounds[i] = secondsArgument(value);
            if (!bounds[i])
                return errorResult(keys[i] + u" должен быть секундами или таймкодом мм:сс / ч:мм:сс"_s);
        }
    }
    for (int i = 0; i < 2; ++i) {
        const QJsonValue clock = arguments.value(keys[i] + u"_clock"_s);
        if (!hasArgument(clock))
            continue;
        if (hasArgument(arguments.value(keys[i])))
            return errorResult(u"задай либо "_s + keys[i] + u", либо "_s + keys[i] + u"_clock, не оба"_s);
        bounds[i] = clockArgument(clock, start);
        if (!bounds[i])
            return errorResult(keys[i] + u"_clock должен быть временем на часах ЧЧ:ММ или ЧЧ:ММ:СС"_s);
    }
    const double from = bounds[0].value_or(0.0);
    const double to = bounds[1].value_or(std::numeric_limits<double>::max());
    if (!(from < to))
        return errorResult(u"«to» должно быть больше «from»"_s);
    const QList<Utterance> all = lines(*meeting);
    QList<Utterance> kept;
    for (const Utterance &line : all) {
        if (line.end() > from && line.start() < to)
            kept.append(line);
    }
    QVariantMap page = transcriptPage(*meeting, kept, all.size(), std::nullopt);
    page.insert(u"from"_s, timestampText(from));
    page.insert(u"fromClock"_s, clockText(start.addingSeconds(std::max(0.0, from)), start));
    if (bounds[1]) {
        page.insert(u"to"_s, timestampText(to));
        page.insert(u"toClock"_s, clockText(start.addingSeconds(std::max(0.0, to)), start));
    }
    return render(page);
}

} // namespace sayloom

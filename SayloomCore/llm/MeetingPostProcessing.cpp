#include "llm/MeetingPostProcessing.h"

#include "appstate/MeetingTitles.h"
#include "appstate/StoreLookups.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/UnicodeText.h"
#include "health/PipelineDiagnostics.h"
#include "llm/MeetingContext.h"
#include "records/Meeting.h"
#include "records/Utterance.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::MeetingPostProcessing {

namespace {

QString describe(const std::exception &error)
{
    if (const auto *known = dynamic_cast<const Error *>(&error))
        return known->message();
    return QString::fromUtf8(error.what());
}

QString onOff(bool value)
{
    return value ? u"вкл"_s : u"выкл"_s;
}

QList<Utterance> byStart(QList<Utterance> lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    return lines;
}

// The summary and title input: "<speaker>: <display text>" per line still in the store.
QString transcriptOf(const QList<Utterance> &lines)
{
    QStringList rendered;
    for (const Utterance &line : liveModels(lines))
        rendered.append(line.speakerName() + u": "_s + line.displayText());
    return rendered.join(u'\n');
}

QString characters(const QString &text)
{
    return QString::number(graphemeCount(text)) + u" символов"_s;
}

bool isStillDefaultTitle(const Meeting &meeting)
{
    return meeting.title() == MeetingTitles::defaultMeetingTitle(meeting.startedAt());
}

// One procedure run: the steps share the meeting id, the run and the meeting context text.
class Procedure {
public:
    Procedure(const Meeting &meeting, Run run) : m_meetingID(meeting.id()), m_run(std::move(run)) {}

    QCoro::Task<> execute(Meeting meeting, QList<Utterance> utterances)
    {
        try {
            QCoro::Task<> work = steps(std::move(meeting), std::move(utterances));
            co_await std::move(work);
        } catch (const CancellationError &) {
            log(u"  ⛔️ LLM прервана пользователем — сохранено то, что успели."_s);
            if (context().hasChanges())
                saveStep(context(), true, u"Обработка через LLM"_s, {});
        } catch (const std::exception &error) {
            log(u"  ❌ LLM-постобработка упала: "_s + describe(error));
            Log::write(u"AppState", QString(u"LLM post-processing failed: "_s + QString::fromUtf8(error.what())));
        }
    }

private:
    ModelContext &context() const { return *m_run.context; }
    void log(const QString &line) const { m_run.diagnostics->log(line); }
    void publish(const QString &message, std::optional<double> fraction = std::nullopt) const
    {
        if (m_run.progress)
            m_run.progress(message, fraction);
    }
    const LLMCorrectionService::Config &config() const { return m_run.config; }

    QCoro::Task<> steps(Meeting meeting, QList<Utterance> utterances)
    {
        const QList<Utterance> lines = byStart(liveModels(utterances));
        log(u"LLM-постобработка: модель «"_s + config().model + u"», endpoint "_s + endpointText(config().baseURL)
            + u", правка текста "_s + onOff(config().correctText) + u", саммари "_s + onOff(config().summarize));
        if (lines.isEmpty()) {
            log(u"  пропущено — нет реплик для обработки."_s);
            co_return;
        }
        const QString label = m_run.stepLabel.value_or(config().correctText ? u"Улучшение текста"_s : u"Обработка через LLM"_s);
        publish(label + u"…"_s + m_run.suffix);
        m_context = MeetingContext::text(meeting);

        QList<Utterance> source;
        if (config().correctText) {
            QCoro::Task<QList<Utterance>> step = correction(lines);
            source = co_await std::move(step);
        } else {
            log(u"  правка текста: пропущена — выключена в настройках (саммари строим по распознанному тексту; «Улучшить "_s
                u"текст» в карточке правит его по запросу)."_s);
            source = StoreLookups::meetingUtterances(m_meetingID, context());
        }
        if (source.isEmpty()) {
            log(u"  ⚠️ пустой транскрипт — саммари/название пропущены."_s);
            co_return;
        }
        if (config().summarize) {
            QCoro::Task<bool> step = summary(source);
            const bool goOn = co_await std::move(step);
            if (!goOn)
                co_return;
        }
        if (config().suggestTitle) {
            QCoro::Task<> step = title(source);
            co_await std::move(step);
        }
    }

    QCoro::Task<QList<Utterance>> correction(const QList<Utterance> &lines)
    {
        struct Sent {
            QUuid id;
            QString text;
            std::optional<QString> corrected;
        };
        const Date start = Date::now();
        QList<Sent> sent;
        QList<LLMCorrectionService::CorrectionLine> input;
        for (const Utterance &line : lines) {
            sent.append({line.id(), line.text(), line.correctedText()});
            input.append({line.speakerName(), line.text()});
        }
        // Every awaited request is made first and awaited as a named task: g++ 12 destroys the
        // temporaries of an awaited expression twice (closures and arguments alike).
        std::function<void(double)> onProgress = [progress = m_run.progress, suffix = m_run.suffix](double fraction) {
            if (progress)
                progress(u"Улучшение текста…"_s + suffix, fraction);
        };
        QCoro::Task<LLMCorrectionService::CorrectionResult> request =
            m_run.service->correct(input, config(), onProgress, m_run.token);
        const LLMCorrectionService::CorrectionResult result = co_await std::move(request);
        for (const QString &line : result.log)
            log(u"  "_s + line);

        QList<QUuid> ids;
        for (const Sent &line : sent)
            ids.append(line.id);
        const QHash<QUuid, Utterance> fetched = StoreLookups::utterancesByID(ids, context());
        if (fetched.size() != sent.size()) {
            log(u"  ⚠️ транскрипт изменился во время LLM-обработки — правки текста отброшены (саммари строим по актуальному "_s
                u"транскрипту)."_s);
            co_return StoreLookups::meetingUtterances(m_meetingID, context());
        }

        // Only lines that still read as they did when sent take the correction: a line edited or
        // split meanwhile keeps the user's text.
        const bool hadOtherChanges = context().hasChanges();
        QList<std::pair<Utterance, std::optional<QString>>> previous;
        qsizetype changed = 0;
        qsizetype untouched = 0;
        for (qsizetype i = 0; i < sent.size() && i < result.texts.size(); ++i) {
            Utterance line = *fetched.constFind(sent[i].id);
            if (line.text() != sent[i].text || line.correctedText() != sent[i].corrected) {
                ++untouched;
                continue;
            }
            if (line.text() != result.texts[i])
                ++changed;
            previous.append({line, line.correctedText()});
            line.setCorrectedText(result.texts[i]);
        }
        std::optional<Meeting> meeting;
        bool improvedBefore = false;
        if (!previous.isEmpty()) {
            meeting = StoreLookups::fetchMeeting(m_meetingID, context());
            if (meeting) {
                improvedBefore = meeting->hasImproved();
                meeting->setHasImproved(true);
            }
        }
        const std::optional<QString> failure = saveStep(context(), hadOtherChanges, u"Правка текста через LLM"_s, [&] {
            for (auto &[line, text] : previous)
                line.setCorrectedText(text);
            if (meeting)
                meeting->setHasImproved(improvedBefore);
        });
        if (failure) {
            log(u"  ❌ правка текста: не сохранилась — "_s + *failure);
            co_return StoreLookups::meetingUtterances(m_meetingID, context());
        }
        QString line = u"  правка текста: исправлено "_s + QString::number(changed) + u" из "_s + QString::number(sent.size())
                       + u" реплик, за "_s + PipelineDiagnostics::elapsed(start);
        if (untouched > 0)
            line += u"; не тронуто "_s + QString::number(untouched) + u" (изменены во время запроса)"_s;
        log(line);
        co_return byStart(fetched.values());
    }

    // False when the procedure ends here (the title step does not run).
    QCoro::Task<bool> summary(const QList<Utterance> &source)
    {
        m_run.token.throwIfCancelled();
        const std::optional<Meeting> before = StoreLookups::fetchMeeting(m_meetingID, context());
        if (!before) {
            log(u"  ⚠️ встреча удалена во время LLM-обработки — саммари пропущено."_s);
            co_return false;
        }
        if (before->summaryEditedByUser()) {
            log(u"  саммари: пропущено — отредактировано вручную."_s);
            co_return true;
        }
        const Date start = Date::now();
        publish(u"Создание саммари…"_s + m_run.suffix);
        const QString transcript = transcriptOf(source);
        log(u"  саммари: запрос, вход "_s + characters(transcript) + u"…"_s);
        QCoro::Task<QString> request = m_run.service->summarize(transcript, m_context, config(), m_run.token);
        const QString answer = co_await std::move(request);

        std::optional<Meeting> meeting = StoreLookups::fetchMeeting(m_meetingID, context());
        if (!meeting) {
            log(u"  ⚠️ встреча удалена во время LLM-обработки — саммари отброшено."_s);
            co_return false;
        }
        if (meeting->summaryEditedByUser()) {
            log(u"  саммари: отброшено — пока шёл запрос, его отредактировали вручную."_s);
            co_return true;
        }
        // An empty answer is a failed request: the previous summary stays.
        if (answer.trimmed().isEmpty()) {
            log(u"  ❌ саммари: модель вернула пустой ответ — прежнее саммари оставлено."_s);
            co_return false;
        }
        const bool hadOtherChanges = context().hasChanges();
        const std::optional<QString> old = meeting->summary();
        meeting->setSummary(answer);
        if (const std::optional<QString> failure =
                saveStep(context(), hadOtherChanges, u"Саммари через LLM"_s, [&] { meeting->setSummary(old); })) {
            log(u"  ❌ саммари: не сохранено — "_s + *failure);
            co_return false;
        }
        log(u"  саммари: готово ("_s + characters(answer) + u"), за "_s + PipelineDiagnostics::elapsed(start));
        co_return true;
    }

    QCoro::Task<> title(const QList<Utterance> &source)
    {
        m_run.token.throwIfCancelled();
        const Date start = Date::now();
        const std::optional<Meeting> before = StoreLookups::fetchMeeting(m_meetingID, context());
        if (!before || !isStillDefaultTitle(*before)) {
            log(u"  название: пропущено — встреча переименована пользователем или удалена."_s);
            co_return;
        }
        publish(u"Придумываем название…"_s + m_run.suffix);
        const QString transcript = transcriptOf(source);
        log(u"  название: запрос, вход "_s + characters(transcript) + u"…"_s);
        QString answer;
        try {
            QCoro::Task<QString> request = m_run.service->suggestTitle(transcript, m_context, config(), m_run.token);
            answer = co_await std::move(request);
        } catch (const CancellationError &) {
            throw;
        } catch (const std::exception &error) {
            log(u"  ❌ название: ошибка — "_s + describe(error));
            co_return;
        }
        if (answer.isEmpty()) {
            log(u"  название: модель вернула пусто — пропущено."_s);
            co_return;
        }
        std::optional<Meeting> meeting = StoreLookups::fetchMeeting(m_meetingID, context());
        if (!meeting || !isStillDefaultTitle(*meeting)) {
            log(u"  название: пропущено — встреча удалена или переименована во время обработки."_s);
            co_return;
        }
        const bool hadOtherChanges = context().hasChanges();
        const QString old = meeting->title();
        meeting->setTitle(answer);
        if (const std::optional<QString> failure =
                saveStep(context(), hadOtherChanges, u"Название через LLM"_s, [&] { meeting->setTitle(old); })) {
            log(u"  ❌ название: не сохранено — "_s + *failure);
            co_return;
        }
        log(u"  название: применено «"_s + answer + u"», за "_s + PipelineDiagnostics::elapsed(start));
    }

    QUuid m_meetingID;
    Run m_run;
    QString m_context;
};

} // namespace

QCoro::Task<> run(Meeting meeting, QList<Utterance> utterances, Run run)
{
    Procedure procedure(meeting, std::move(run));
    QCoro::Task<> work = procedure.execute(std::move(meeting), std::move(utterances));
    co_await std::move(work);
}

QString headerLine(const QString &header, Date at)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(at.secondsSince1970() * 1000), Qt::UTC);
    return u"=== "_s + header + u" ("_s + time.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" +0000) ==="_s;
}

QString endpointText(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePort | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

bool storeRunLog(const QUuid &meetingID, const QStringList &lines, ModelContext &context)
{
    std::optional<Meeting> meeting = StoreLookups::fetchMeeting(meetingID, context);
    if (!meeting)
        return false;
    const bool hadOtherChanges = context.hasChanges();
    const std::optional<QString> old = meeting->recognitionLog();
    QStringList parts;
    for (const QString &part : {old.value_or(QString()), lines.join(u'\n')}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    meeting->setRecognitionLog(parts.join(u'\n'));
    return !saveStep(context, hadOtherChanges, u"Журнал обработки через LLM"_s, [&] { meeting->setRecognitionLog(old); });
}

std::optional<QString> saveStep(ModelContext &context, bool hadOtherChanges, const QString &what,
                                const std::function<void()> &revert)
{
    try {
        context.save();
        return std::nullopt;
    } catch (const std::exception &error) {
        if (!hadOtherChanges)
            context.rollback();
        else if (revert)
            revert();
        StoreHealth::shared().recordSaveFailure(error, what);
        return describe(error);
    }
}

} // namespace sayloom::MeetingPostProcessing

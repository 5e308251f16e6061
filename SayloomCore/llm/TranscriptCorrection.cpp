// Transcript correction: the lines of a transcript go to the model in speaker-run batches, several
// at a time, each batch tried up to three times; a batch that keeps failing, and every line the
// model leaves out, keeps its recognised text.

#include "llm/LLMCorrectionService.h"

#include "foundation/OnceContinuation.h"
#include "llm/LLMText.h"
#include "llm/Wakeup.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <memory>
#include <stop_token>
#include <vector>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using LLMError = LLMCorrectionService::LLMError;
using BatchOutcome = std::pair<QStringList, QStringList>;

// Characters as the user sees them (grapheme clusters).
qsizetype perceivedLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Waits for the duration; a cancellation ends the wait at once with CancellationError.
QCoro::Task<> sleepUnlessCancelled(std::chrono::milliseconds duration, CancellationToken token)
{
    token.throwIfCancelled();
    OnceContinuation<bool> continuation;
    QFuture<bool> future = continuation.future();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &timer, [continuation] { continuation.resume(true); });
    auto onCancel = [continuation] { continuation.resume(false); };
    std::stop_callback stopper(token.stopToken(), onCancel);
    timer.start(duration);
    co_await future;
    token.throwIfCancelled();
}

// Runs the operation up to `attempts` times with waits of 1, 2, ... units between them; after the
// last failure the fallback stands with one log line. Cancellation ends it at once.
QCoro::Task<BatchOutcome> withRetries(QString label, QStringList fallback, int attempts,
                                      std::function<QCoro::Task<BatchOutcome>()> operation,
                                      std::chrono::milliseconds unit, CancellationToken token)
{
    QString lastError;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        try {
            BatchOutcome outcome = co_await operation();
            if (attempt > 1)
                outcome.second.prepend(u"↻ "_s + label + u": успех с попытки "_s + QString::number(attempt));
            co_return outcome;
        } catch (const CancellationError &) {
            throw;
        } catch (...) {
            lastError = describeException(std::current_exception());
        }
        if (attempt < attempts)
            co_await sleepUnlessCancelled(unit * attempt, token);
    }
    BatchOutcome kept(fallback, QStringList{u"❌ "_s + label + u": "_s + lastError + u" — "_s
                                            + QString::number(attempts) + u" попытки неуспешны, оставлен сырой текст"_s});
    co_return kept;
}

// What the batches of one call share; written only on the caller's thread.
struct CorrectionGroup {
    QStringList texts;
    QList<QStringList> logs;
    int finished = 0;
    int ended = 0;
    int running = 0;
    bool cancelled = false;
    Wakeup wakeup;
};

QCoro::Task<> runBatch(const LLMCorrectionService *service, std::shared_ptr<CorrectionGroup> group,
                       QList<LLMCorrectionService::CorrectionLine> lines, LLMCorrectionService::Config config,
                       LLMCorrectionService::Batch batch, int index, int count, std::function<void(double)> progress,
                       CancellationToken token)
{
    const QString label = LLMCorrectionService::batchLabel(index + 1, count, batch.first + 1, batch.second);
    const QList<LLMCorrectionService::CorrectionLine> batchLines = lines.mid(batch.first, batch.second - batch.first);
    QStringList raw;
    for (const auto &line : batchLines)
        raw.append(line.text);
    std::function<QCoro::Task<BatchOutcome>()> operation = [service, batchLines, config, index, count, batch, token] {
        return service->correctBatch(batchLines, config, index, count, batch.first + 1, batch.second, token);
    };
    try {
        BatchOutcome outcome = co_await withRetries(label, raw, 3, operation, service->timeouts().retryDelayUnit, token);
        for (qsizetype i = 0; i < outcome.first.size() && batch.first + i < group->texts.size(); ++i)
            group->texts[batch.first + i] = outcome.first[i];
        group->logs[index] = outcome.second;
        ++group->finished;
        if (progress)
            progress(double(group->finished) / double(count));
    } catch (...) {
        group->cancelled = true;
    }
    ++group->ended;
    --group->running;
    group->wakeup.wake();
}

} // namespace

QString LLMCorrectionService::batchLabel(int number, int count, qsizetype firstLine, qsizetype lastLine)
{
    return u"батч %1/%2 [реплики %3–%4]"_s.arg(number).arg(count).arg(firstLine).arg(lastLine);
}

QList<LLMCorrectionService::Batch> LLMCorrectionService::planBatches(const QList<CorrectionLine> &lines)
{
    QList<Batch> batches;
    std::optional<Batch> pending;
    qsizetype pendingCharacters = 0;
    qsizetype start = 0;
    while (start < lines.size()) {
        qsizetype end = start + 1;
        while (end < lines.size() && lines[end].speaker == lines[start].speaker)
            ++end;
        const qsizetype runLines = end - start;
        qsizetype runCharacters = 0;
        for (qsizetype i = start; i < end; ++i)
            runCharacters += perceivedLength(lines[i].text);

        if (runLines > maxBatchLines || runCharacters > maxBatchCharacters) {
            if (pending)
                batches.append(*pending);
            pending.reset();
            for (qsizetype piece = start; piece < end; piece += maxBatchLines)
                batches.append({piece, std::min(end, piece + maxBatchLines)});
        } else if (pending && (pending->second - pending->first) + runLines <= maxBatchLines
                   && pendingCharacters + runCharacters <= maxBatchCharacters) {
            pending->second = end;
            pendingCharacters += runCharacters;
        } else {
            if (pending)
                batches.append(*pending);
            pending = Batch{start, end};
            pendingCharacters = runCharacters;
        }
        start = end;
    }
    if (pending)
        batches.append(*pending);
    return batches;
}

QStringList LLMCorrectionService::parseCorrection(const QString &reply, const QList<CorrectionLine> &lines)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(LLMText::outerObject(reply).toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw LLMError::badResponse();
    const QJsonValue list = document.object().value(u"lines"_s);
    if (!list.isArray())
        throw LLMError::badResponse();
    QHash<qsizetype, QString> corrected;
    for (const QJsonValue &entry : list.toArray()) {
        const QJsonObject object = entry.toObject();
        const QJsonValue number = object.value(u"i"_s);
        const QJsonValue text = object.value(u"text"_s);
        if (!entry.isObject() || !number.isDouble() || !text.isString() || number.toDouble() != double(qint64(number.toDouble())))
            throw LLMError::badResponse();
        const qint64 i = qint64(number.toDouble());
        if (i >= 0 && i < lines.size())
            corrected.insert(i, text.toString().trimmed());
    }

    QStringList texts;
    for (qsizetype i = 0; i < lines.size(); ++i)
        texts.append(corrected.contains(i) ? corrected.value(i) : lines[i].text);

    // An emptied line is taken only where its words visibly went: a neighbouring line of the same
    // speaker grew. Otherwise one careless reply could blank a transcript.
    auto grew = [&](qsizetype i) {
        return i >= 0 && i < lines.size() && corrected.contains(i) && !texts[i].isEmpty()
               && texts[i].size() > lines[i].text.trimmed().size();
    };
    QStringList result = texts;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!texts[i].isEmpty() || lines[i].text.trimmed().isEmpty())
            continue;
        const bool before = i > 0 && lines[i - 1].speaker == lines[i].speaker && grew(i - 1);
        const bool after = i + 1 < lines.size() && lines[i + 1].speaker == lines[i].speaker && grew(i + 1);
        if (!before && !after)
            result[i] = lines[i].text;
    }
    return result;
}

QCoro::Task<std::pair<QStringList, QStringList>>
LLMCorrectionService::correctBatch(QList<CorrectionLine> lines, Config config, int batchIndex, int batchCount,
                                   qsizetype firstLine, qsizetype lastLine, CancellationToken token) const
{
    token.throwIfCancelled();
    QJsonArray input;
    for (qsizetype i = 0; i < lines.size(); ++i)
        input.append(QJsonObject{{u"i"_s, qint64(i)}, {u"speaker"_s, lines[i].speaker}, {u"text"_s, lines[i].text}});
    QString json = QString::fromUtf8(QJsonDocument(input).toJson(QJsonDocument::Compact));
    if (json.isEmpty())
        json = u"[]"_s;
    Messages messages{{{u"role"_s, u"system"_s}, {u"content"_s, DefaultPrompts::correction(config.removeFillers)}},
                      {{u"role"_s, u"user"_s}, {u"content"_s, u"Исправь эти реплики (JSON-массив):\n"_s + json}}};
    const QString label = batchLabel(batchIndex + 1, batchCount, firstLine, lastLine);

    QElapsedTimer clock;
    clock.start();
    const std::pair<QString, bool> reply = co_await chatJSON(std::move(messages), std::move(config), token);
    const double seconds = double(clock.elapsed()) / 1000.0;

    QStringList log{label + u": "_s + QString::number(lines.size()) + u" реплик, "_s + QString::number(perceivedLength(json))
                    + u" симв → "_s + QString::asprintf("%.1f", seconds) + u" с"_s};
    if (reply.second)
        log.append(u"  ↻ "_s + label + u": json_object не поддержан, повтор без него"_s);
    std::pair<QStringList, QStringList> outcome(parseCorrection(reply.first, lines), log);
    co_return outcome;
}

QCoro::Task<LLMCorrectionService::CorrectionResult>
LLMCorrectionService::correct(QList<CorrectionLine> lines, Config config, std::function<void(double)> progress,
                              CancellationToken token) const
{
    if (lines.isEmpty())
        co_return CorrectionResult{};
    const int parallel = config.backend.isCLI() ? 2 : 8;
    const QList<Batch> batches = planBatches(lines);
    const int count = int(batches.size());

    auto group = std::make_shared<CorrectionGroup>();
    group->texts = QStringList(lines.size(), QString());
    group->logs = QList<QStringList>(count);
    std::vector<QCoro::Task<>> running;
    int next = 0;
    auto startMore = [&] {
        while (!group->cancelled && !token.isCancelled() && next < count && group->running < parallel) {
            ++group->running;
            running.push_back(runBatch(this, group, lines, config, batches[next], next, count, progress, token));
            ++next;
        }
    };
    startMore();
    while (group->ended < next) {
        co_await group->wakeup.wait();
        startMore();
    }
    if (group->cancelled || token.isCancelled())
        throw CancellationError();

    CorrectionResult result;
    result.texts = group->texts;
    result.log.append(u"разбито на батчи: %1 (до %2 параллельно)"_s.arg(count).arg(parallel));
    for (const QStringList &batchLog : std::as_const(group->logs))
        result.log += batchLog;
    co_return result;
}

} // namespace sayloom

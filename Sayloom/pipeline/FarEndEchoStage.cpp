#include "pipeline/FarEndEchoStage.h"

#include "health/PipelineDiagnostics.h"

using namespace Qt::StringLiterals;

namespace sayloom::FarEndEchoStage {

Outcome apply(const QList<DiarizedSpan> &spans, const std::optional<FarEcho::Detection> &detection, Date echoStart,
              PipelineDiagnostics &diagnostics)
{
    if (!detection) {
        diagnostics.log(u"Обратное эхо: не найдено, за "_s + PipelineDiagnostics::elapsed(echoStart));
        return {spans, 0};
    }
    Outcome outcome;
    double removedSpeech = 0;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        if (i < detection->echo.size() && detection->echo[i]) {
            outcome.removed += 1;
            removedSpeech += spans[i].end - spans[i].start;
        } else {
            outcome.spans.append(spans[i]);
        }
    }
    const FarEcho::LagEstimate &estimate = detection->estimate;
    if (outcome.removed == 0) {
        diagnostics.log(QString::asprintf("Обратное эхо: сдвиг %.2f с найден, но спанов-эха нет, за ", estimate.lag)
                        + PipelineDiagnostics::elapsed(echoStart));
        return outcome;
    }
    diagnostics.log(QString::asprintf("Обратное эхо (голос «Я» вернулся из динамиков собеседника): сдвиг %.2f с, тише на "
                                      "%.0f дБ, окон %lld/%lld — убрано спанов %d (",
                                      estimate.lag, -double(estimate.gain), static_cast<long long>(estimate.votes),
                                      static_cast<long long>(estimate.strongWindows), outcome.removed)
                    + PipelineDiagnostics::seconds(removedSpeech) + u"), за "_s
                    + PipelineDiagnostics::elapsed(echoStart));
    return outcome;
}

QCoro::Task<std::optional<FarEcho::Detection>> detect(QString micPath, QString systemPath, QList<DiarizedSpan> spans)
{
    QList<FarEcho::Span> pairs;
    for (const DiarizedSpan &span : spans)
        pairs.append({span.start, span.end});
    const FarEcho::Params params;
    co_return co_await FarEcho::detect(micPath, systemPath, pairs, params);
}

} // namespace sayloom::FarEndEchoStage

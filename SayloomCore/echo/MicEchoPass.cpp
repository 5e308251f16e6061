#include "echo/MicEchoPass.h"

#include "models/BackgroundWork.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::MicEchoPass {

namespace {

QCoro::Task<EchoDedup::GatedResult> gatedPass(QList<TranscriptSegment> owner, QList<TranscriptSegment> others,
                                              EchoDedup::Confirmation confirm)
{
    auto job = [owner, others, confirm] {
        return EchoDedup::applyGated(owner, others, EchoDedup::Params::retimedByAnchors(),
                                     EchoDedup::DetectorParams{}, confirm);
    };
    co_return co_await runInBackground(std::move(job));
}

// The near-end detector over the windows; its arguments live in the coroutine's own frame.
QCoro::Task<std::optional<QList<NearEcho::Verdict>>> confirmWithTracks(std::optional<QString> micPath,
                                                                      QString systemPath,
                                                                      QList<EchoDedup::WindowVerdict> windows)
{
    if (!micPath)
        co_return std::optional<QList<NearEcho::Verdict>>();
    QList<NearEcho::Span> spans;
    for (const EchoDedup::WindowVerdict &window : windows)
        spans.append({window.start, window.end});
    const QString mic = *micPath;
    const NearEcho::Params params;
    co_return co_await NearEcho::detect(mic, systemPath, spans, params);
}

QString minutesSpan(const EchoDedup::WindowVerdict &window)
{
    return QString::asprintf("%.0f–%.0f мин", window.start / 60.0, window.end / 60.0);
}

} // namespace

QString report(const EchoDedup::GatedResult &result, bool applied)
{
    const QString shift = QString::asprintf("%+.1f с", result.lag);
    const QList<EchoDedup::WindowVerdict> triggered = result.triggeredWindows();
    if (!triggered.isEmpty()) {
        QStringList spans;
        for (const EchoDedup::WindowVerdict &window : triggered)
            spans.append(QString::asprintf("%.0f–%.0f мин (%.0f%%)", window.start / 60.0, window.end / 60.0,
                                           window.echoShare() * 100.0));
        return u"Эхо собеседников в микрофоне (запись без наушников): окна "_s + spans.join(u", "_s) + u" из "_s
               + QString::number(result.windows.size()) + u", сдвиг "_s + shift + u" — "_s
               + (applied ? u"убрано"_s : u"по тексту было бы убрано"_s) + u" слов «Я» "_s
               + QString::number(result.removedWords) + u": сегментов целиком "_s
               + QString::number(result.droppedSegments) + u", обрезано "_s
               + QString::number(result.trimmedSegments) + u"."_s;
    }
    QString largest = u"—"_s;
    if (!result.windows.isEmpty()) {
        double share = 0;
        for (const EchoDedup::WindowVerdict &window : result.windows)
            share = std::max(share, window.echoShare());
        largest = QString::asprintf("%.0f%%", share * 100.0);
    }
    return u"Эхо собеседников в микрофоне: не обнаружено (сдвиг "_s + shift + u", окон "_s
           + QString::number(result.windows.size()) + u", макс. доля повторов "_s + largest
           + u") — микрофон не тронут."_s;
}

QString windowReport(const EchoDedup::WindowVerdict &window, const NearEcho::Verdict &verdict)
{
    const QString span = minutesSpan(window);
    if (!verdict.estimate)
        return span + u": копии собеседника не видно — не подтверждено"_s;
    const NearEcho::Estimate &estimate = *verdict.estimate;
    return span
           + QString::asprintf(": копия %+.2f с, %+.1f дБ, владелец один %.0f%% (%lld голосов из %lld окон) — ",
                               estimate.lag, double(estimate.gain), estimate.micOnly * 100.0,
                               static_cast<long long>(estimate.votes), static_cast<long long>(estimate.windows))
           + (verdict.confirmed ? u"наше эхо"_s : u"не наше эхо (петля или голос владельца)"_s);
}

QCoro::Task<Outcome> run(QList<TranscriptSegment> owner, QList<TranscriptSegment> others, bool enabled,
                         Confirmation confirm)
{
    if (!enabled || owner.isEmpty() || others.isEmpty())
        co_return Outcome{owner, std::nullopt, false};

    const EchoDedup::Confirmation noConfirmation;
    const EchoDedup::GatedResult first = co_await gatedPass(owner, others, noConfirmation);
    const QList<EchoDedup::WindowVerdict> triggered = first.triggeredWindows();
    if (triggered.isEmpty())
        co_return Outcome{owner, report(first, true), false};

    std::optional<QList<NearEcho::Verdict>> verdicts;
    if (confirm) {
        try {
            verdicts = co_await confirm(triggered);
        } catch (...) {
            // A confirmation that fails cannot judge.
            verdicts.reset();
        }
    }
    if (!verdicts || verdicts->size() != triggered.size())
        co_return Outcome{owner, report(first, false) + u" По звуку: дорожки не прочесть. Микрофон НЕ тронут."_s,
                          false};

    QStringList descriptions;
    QSet<double> confirmedStarts;
    for (qsizetype i = 0; i < triggered.size(); ++i) {
        descriptions.append(windowReport(triggered[i], (*verdicts)[i]));
        if ((*verdicts)[i].confirmed)
            confirmedStarts.insert(triggered[i].start);
    }
    const QString audio = descriptions.join(u"; "_s);
    if (confirmedStarts.isEmpty())
        co_return Outcome{owner, report(first, false) + u" По звуку: "_s + audio + u". Микрофон НЕ тронут."_s, false};
    const bool allConfirmed = std::all_of(verdicts->cbegin(), verdicts->cend(),
                                          [](const NearEcho::Verdict &verdict) { return verdict.confirmed; });
    if (allConfirmed)
        co_return Outcome{first.segments, report(first, true) + u" По звуку: "_s + audio + u"."_s,
                          first.removedWords > 0};

    const EchoDedup::Confirmation onlyConfirmed = [confirmedStarts](const EchoDedup::WindowVerdict &window) {
        return confirmedStarts.contains(window.start);
    };
    const EchoDedup::GatedResult second = co_await gatedPass(owner, others, onlyConfirmed);
    co_return Outcome{second.segments,
                      report(second, true) + u" По звуку: "_s + audio + u" — чищены только подтверждённые окна."_s,
                      second.removedWords > 0};
}

Confirmation trackConfirmation(std::optional<QString> micPath, QString systemPath)
{
    return [micPath, systemPath](QList<EchoDedup::WindowVerdict> windows) {
        return confirmWithTracks(micPath, systemPath, std::move(windows));
    };
}

} // namespace sayloom::MicEchoPass

#include "evaluation/WindowGallery.h"

#include "audio/TrackProbe.h"
#include "capture/MeetingTrackFiles.h"
#include "diarization/DiarizationService.h"
#include "entry/CommandLineOutput.h"
#include "entry/CommandRunStyles.h"
#include "evaluation/EvalFiles.h"
#include "evaluation/EvalHarness.h"
#include "evaluation/EvalNumbers.h"
#include "evaluation/EvaluationStore.h"
#include "evaluation/MeetingExports.h"
#include "foundation/UnicodeText.h"
#include "recognition/SpeakerMatcher.h"
#include "recognition/VoiceEmbedding.h"

#include <QLocale>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace sayloom::EvalHarness {

namespace {

constexpr double windowLength = 1.5;
constexpr double windowHop = 0.75;
constexpr float matchThreshold = 0.30f;
constexpr float matchMargin = 0.03f;
constexpr float centeredVeto = 0.41f;
constexpr float strictBound = 0.25f;
constexpr int minimumRun = 2;
constexpr qsizetype namePrefix = 6;
constexpr qsizetype defaultDimension = 256;

QString windowResult(const WindowMatch &match)
{
    if (!match.name)
        return u"—"_s;
    return leadingGraphemes(*match.name, namePrefix) + u'(' + QString::asprintf("%.2f", double(match.distance)) + u')';
}

QCoro::Task<> matchWindowsTask(WindowCandidates candidates)
{
    logLine(u"Эмбеддинг окон…"_s);
    QList<std::pair<double, double>> ranges;
    for (const WindowRef &window : candidates.windows)
        ranges.append({window.start, window.end});
    QList<std::optional<QList<float>>> embeddings;
    {
        // Audio or models that cannot load would read as a meeting without off-label runs.
        const TrackProbe::Answer probe = TrackProbe::probe(candidates.url);
        if (probe.isUnreadable()) {
            logLine(u"Системная дорожка не читается: "_s + probe.reason);
            throw CommandExit{1};
        }
        DiarizationService service;
        try {
            co_await service.prepare();
        } catch (...) {
            logLine(u"Модели эмбеддингов не загрузились: "_s + describeException(std::current_exception()));
            throw CommandExit{1};
        }
        embeddings = co_await service.extractEmbeddings(candidates.url, ranges);
    }
    SpeakerMatcher::Gallery prints;
    for (const GalleryEntry &entry : candidates.gallery)
        prints.append(entry.prints);
    const qsizetype dimension =
        !prints.isEmpty() && !prints.first().isEmpty() ? prints.first().first().size() : defaultDimension;
    const std::optional<QList<float>> center = VoiceEmbedding::center(prints, dimension);
    QList<QList<WindowMatch>> matches(candidates.blocks.size());
    for (qsizetype k = 0; k < candidates.windows.size(); ++k) {
        WindowMatch result;
        const std::optional<QList<float>> embedding = k < embeddings.size() ? embeddings[k] : std::nullopt;
        if (embedding && !embedding->isEmpty()) {
            if (const auto match = SpeakerMatcher::bestMatch(*embedding, prints, center, std::nullopt, matchThreshold,
                                                             matchMargin, centeredVeto))
                result = WindowMatch{candidates.gallery[match->first].name, match->second};
        }
        matches[candidates.windows[k].block].append(result);
    }
    const WindowRunReport report = windowRuns(candidates.blocks, matches);
    for (const QString &line : report.lines)
        writeStandardOutput(line + u'\n');
    writeStandardError(report.summary());
}

} // namespace

std::optional<double> decimalNumber(const QString &text)
{
    static const QRegularExpression form(u"^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"_s);
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok && !std::isinf(value))
        return std::nullopt;
    return value;
}

double envDouble(const char *name, double fallback)
{
    if (!qEnvironmentVariableIsSet(name))
        return fallback;
    return decimalNumber(qEnvironmentVariable(name)).value_or(fallback);
}

QList<std::pair<double, double>> lineWindows(double start, double end, double length, double hop)
{
    QList<std::pair<double, double>> windows;
    for (double s = start; s < end - 0.2; s += hop)
        windows.append({s, std::min(s + length, end)});
    return windows;
}

WindowCandidates collectWindowCandidates(const QString &prefix, double minimumLength, ModelContext &context)
{
    const Meeting meeting = findMeeting(prefix, context);
    const std::optional<QString> url = MeetingTrackFiles::trackURL(meeting, MeetingTrackFiles::systemFileName);
    if (!url) {
        logLine(u"Нет системной дорожки."_s);
        throw CommandExit{1};
    }
    WindowCandidates candidates;
    candidates.url = *url;
    candidates.title = meeting.title();
    candidates.gallery = namedGallery(context);
    QList<Utterance> lines;
    for (const Utterance &line : liveModels(meeting.utterances())) {
        const std::optional<Speaker> speaker = line.speaker();
        if (speaker && speaker->isLive() && speaker->isLocalUser())
            continue;
        lines.append(line);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    for (const Utterance &line : lines) {
        if (minimumLength > line.end() - line.start())
            continue;
        const int block = int(candidates.blocks.size());
        const QString label = line.speakerName();
        candidates.blocks.append({line.start(), line.end(), label, !label.startsWith(u"Собеседник"_s)});
        for (const auto &[from, to] : lineWindows(line.start(), line.end(), windowLength, windowHop))
            candidates.windows.append({block, from, to});
    }
    return candidates;
}

WindowRunReport windowRuns(const QList<WindowBlock> &blocks, const QList<QList<WindowMatch>> &matches)
{
    WindowRunReport report;
    QMap<QString, int> pairCounts;
    for (qsizetype b = 0; b < blocks.size() && b < matches.size(); ++b) {
        const WindowBlock &block = blocks[b];
        const QList<WindowMatch> &results = matches[b];
        qsizetype m = 0;
        while (m < results.size()) {
            const WindowMatch &first = results[m];
            if (!first.name || *first.name == block.label) {
                ++m;
                continue;
            }
            qsizetype end = m + 1;
            float distance = first.distance;
            while (end < results.size() && results[end].name == first.name) {
                distance = std::min(distance, results[end].distance);
                ++end;
            }
            const int length = int(end - m);
            if (length >= minimumRun) {
                (block.recognized ? report.recognizedRuns : report.unnamedRuns) += 1;
                const bool strict = distance < strictBound;
                if (strict)
                    ++report.strictRuns;
                ++pairCounts[block.label + u" → "_s + *first.name];
                report.lines.append(QString::asprintf("[%7.2f→%7.2f] «", block.start, block.end) + block.label
                                    + u"» содержит "_s + QString::number(length) + u" окон → «"_s + *first.name
                                    + u"» (мин "_s + QString::asprintf("%.2f", double(distance))
                                    + (strict ? u", СТРОГО"_s : QString()) + u')');
                QStringList shown;
                for (const WindowMatch &result : results)
                    shown.append(windowResult(result));
                report.lines.append(u"     окна: "_s + shown.join(u' '));
            }
            m = end;
        }
    }
    for (auto it = pairCounts.cbegin(); it != pairCounts.cend(); ++it)
        report.pairs.append({it.key(), it.value()});
    // Most first; equal counts in text order, so that every run prints the same list.
    std::stable_sort(report.pairs.begin(), report.pairs.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : plainStringLess(a.first, b.first);
    });
    return report;
}

QString WindowRunReport::summary() const
{
    QStringList shown;
    for (const auto &[pair, count] : pairs)
        shown.append(pair + u'×' + QString::number(count));
    return u"\nОфф-лейбл прогонов: "_s + QString::number(recognizedRuns) + u" в узнанных блоках + "_s
           + QString::number(unnamedRuns) + u" в «Собеседник»; из них строгих (<0.25): "_s + QString::number(strictRuns)
           + u"\nПары (метка → найденный): "_s + (shown.isEmpty() ? u"—"_s : shown.join(u", "_s)) + u'\n';
}

void windowGallery(const QString &prefix)
{
    const double minimumLength = envDouble("SL_WG_MINUTT", 2.0);
    const WindowCandidates candidates = collectWindowCandidates(prefix, minimumLength, readOnlyStore());
    logLine(u"Встреча «"_s + candidates.title + u"»: галерея="_s + QString::number(candidates.gallery.size())
            + u" чел., кандидатов ≥"_s + decimalText(minimumLength) + u"s="_s + QString::number(candidates.blocks.size())
            + u", окон="_s + QString::number(candidates.windows.size()));
    runMainThreadTask([&] { return matchWindowsTask(candidates); });
}

} // namespace sayloom::EvalHarness

#include "evaluation/ChangePointScan.h"

#include "audio/TrackProbe.h"
#include "capture/MeetingTrackFiles.h"
#include "diarization/DiarizationService.h"
#include "editing/UtteranceSplit.h"
#include "editing/VoiceChangePoint.h"
#include "entry/CommandLineOutput.h"
#include "entry/CommandRunStyles.h"
#include "evaluation/EvalHarness.h"
#include "evaluation/EvalNumbers.h"
#include "evaluation/EvaluationStore.h"
#include "evaluation/WindowGallery.h"
#include "foundation/UnicodeText.h"
#include "recognition/SpeakerClustering.h"
#include "settings/AppSettings.h"

#include <algorithm>
#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace sayloom::EvalHarness {

namespace {

double positiveOr(double value, double fallback)
{
    return std::isfinite(value) && value > 0 ? value : fallback;
}

// The label with the most seconds; equal seconds go to the label first in text order.
std::optional<QString> largestLabel(const QMap<QString, double> &seconds)
{
    std::optional<QString> best;
    double most = 0;
    for (auto it = seconds.cbegin(); it != seconds.cend(); ++it) {
        if (!best || it.value() > most || (it.value() == most && plainStringLess(it.key(), *best))) {
            best = it.key();
            most = it.value();
        }
    }
    return best;
}

QCoro::Task<> changePointTask(ChangePointInput input, ChangePointSettings settings, QString prefix)
{
    DiarizationService service;
    ClusterLabelling labelling{input.centroids, {}, {}};
    if (settings.centroidMode != CentroidMode::speakers) {
        QList<CachedSpan> spans;
        const QString cache = qEnvironmentVariable("SL_CP_SPANS");
        if (!cache.isEmpty()) {
            const ReadResult<SpanCache> read = readSpanCache(cache);
            if (!read) {
                logLine(u"SL_CP_SPANS: не читается кэш спанов "_s + cache);
                throw CommandExit{1};
            }
            spans = read->spans;
        } else {
            logLine(u"Диаризация (pyannote, свежий реестр)…"_s);
            try {
                const QList<DiarizedSpan> diarized = co_await service.diarize(input.systemTrack, true);
                for (const DiarizedSpan &span : diarized)
                    spans.append(cachedSpan(span));
            } catch (...) {
                logLine(u"Ошибка диаризации."_s);
                throw CommandExit{1};
            }
        }
        const bool tighter = AppSettings::tighterClusterMerge();
        const bool absorb = AppSettings::absorbMicroClusters();
        const ClusterLabelling clusters = clusterLabelling(input, CentroidMode::clusters, spans, tighter, absorb);
        logLine(u"Кластеров после слияния: "_s + QString::number(clusters.centroids.size()));
        labelling = settings.centroidMode == CentroidMode::clusters
                        ? clusters
                        : clusterLabelling(input, CentroidMode::persons, spans, tighter, absorb);
        if (settings.centroidMode == CentroidMode::persons)
            logLine(u"Людей (по кластерам): "_s + QString::number(labelling.centroids.size()));
    }
    logLine(u"Эмбеддинг окон (один проход)…"_s);
    // Audio or models that cannot load would read as a meeting without changes.
    const TrackProbe::Answer probe = TrackProbe::probe(input.systemTrack);
    if (probe.isUnreadable()) {
        logLine(u"Системная дорожка не читается: "_s + probe.reason);
        throw CommandExit{1};
    }
    try {
        co_await service.prepare();
    } catch (...) {
        logLine(u"Модели эмбеддингов не загрузились: "_s + describeException(std::current_exception()));
        throw CommandExit{1};
    }
    QList<std::pair<double, double>> ranges;
    for (const ScanWindow &window : input.windows)
        ranges.append({window.start, window.end});
    const QList<std::optional<QList<float>>> embeddings = co_await service.extractEmbeddings(input.systemTrack, ranges);
    const ChangePointResult result = scanCandidates(input, labelling, embeddings, settings);
    for (const QString &line : result.proposals)
        writeStandardOutput(line + u'\n');
    const QString path = changePointDumpPath(prefix);
    Json dump = Json::array();
    for (const CPScan &scan : result.scans)
        dump.push_back(toJson(scan));
    writeJSON(dump, path);
    const QString tail = u" из "_s + QString::number(input.candidates.size()) + u" кандидатов; дамп scan'ов ("_s
                         + QString::number(result.scans.size()) + u") → "_s + path;
    if (settings.centroidMode == CentroidMode::speakers)
        logLine(u"\nИтого: split при thresh="_s + decimalText(settings.thresh) + u" = "_s + QString::number(result.count) + tail);
    else
        logLine(u"\nИтого: переподпись целиком (по кластерам) = "_s + QString::number(result.count) + tail);
}

} // namespace

ChangePointSettings ChangePointSettings::fromEnvironment()
{
    ChangePointSettings settings;
    settings.thresh = float(envDouble("SL_CP_THRESH", 0.45));
    settings.minSide = envDouble("SL_CP_MINSIDE", 1.0);
    settings.margin = float(envDouble("SL_CP_MARGIN", 0.08));
    settings.minUtt = envDouble("SL_CP_MINUTT", 3.0);
    settings.winLen = positiveOr(envDouble("SL_CP_WINLEN", 1.5), 1.5);
    settings.hop = positiveOr(envDouble("SL_CP_HOP", 0.75), 0.75);
    const QString mode = qEnvironmentVariable("SL_CP_CENTROIDS");
    settings.centroidMode = mode == u"clusters"_s  ? CentroidMode::clusters
                            : mode == u"persons"_s ? CentroidMode::persons
                                                   : CentroidMode::speakers;
    return settings;
}

ChangePointInput changePointInput(const QList<LabelledLine> &lines, const ChangePointSettings &settings)
{
    ChangePointInput input;
    QMap<QString, QList<float>> sums;
    QMap<QString, float> weights;
    for (const LabelledLine &line : lines) {
        if (line.hasPerson && line.embedding) {
            const float weight = float(std::max(line.end - line.start, 0.01));
            auto sum = sums.find(line.speaker);
            if (sum == sums.end()) {
                QList<float> scaled = *line.embedding;
                for (float &value : scaled)
                    value *= weight;
                sums.insert(line.speaker, scaled);
            } else {
                const qsizetype common = std::min(sum->size(), line.embedding->size());
                for (qsizetype i = 0; i < common; ++i)
                    (*sum)[i] += (*line.embedding)[i] * weight;
            }
            weights[line.speaker] += weight;
        }
        if (line.end - line.start >= settings.minUtt) {
            const int candidate = int(input.candidates.size());
            input.candidates.append({line.start, line.end, line.text, line.speaker});
            for (const auto &[from, to] : lineWindows(line.start, line.end, settings.winLen, settings.hop))
                input.windows.append({candidate, from, to});
        }
        input.lines.append(line);
    }
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
        QList<float> centroid = it.value();
        const float weight = weights.value(it.key());
        if (weight > 0)
            for (float &value : centroid)
                value /= weight;
        input.centroids.insert(it.key(), centroid);
    }
    return input;
}

ChangePointInput changePointInput(const QString &prefix, const ChangePointSettings &settings, ModelContext &context)
{
    const Meeting meeting = findMeeting(prefix, context);
    const std::optional<QString> system = MeetingTrackFiles::trackURL(meeting, MeetingTrackFiles::systemFileName);
    if (!system) {
        logLine(u"У встречи «"_s + meeting.title() + u"» нет системной дорожки."_s);
        throw CommandExit{1};
    }
    QList<Utterance> utterances;
    for (const Utterance &line : liveModels(meeting.utterances())) {
        const std::optional<Speaker> speaker = line.speaker();
        if (speaker && speaker->isLive() && speaker->isLocalUser())
            continue;
        utterances.append(line);
    }
    std::stable_sort(utterances.begin(), utterances.end(),
                     [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    QList<LabelledLine> lines;
    for (const Utterance &line : utterances) {
        const std::optional<Speaker> speaker = line.speaker();
        const bool hasPerson = speaker && speaker->isLive();
        lines.append({line.start(), line.end(), line.speakerName(), line.embeddingVector(), line.text(), hasPerson});
    }
    ChangePointInput input = changePointInput(lines, settings);
    input.systemTrack = *system;
    input.title = meeting.title();
    return input;
}

ClusterLabelling clusterLabelling(const ChangePointInput &input, CentroidMode mode, const QList<CachedSpan> &spans,
                                  bool tighterClusterMerge, bool absorbMicroClusters)
{
    QList<SpeakerClustering::Span> clusteringSpans;
    for (const CachedSpan &span : spans)
        clusteringSpans.append({span.speakerId, span.end - span.start, span.embedding});
    const SpeakerClustering::Result result = SpeakerClustering::cluster(
        clusteringSpans,
        absorbMicroClusters ? std::optional(SpeakerClustering::MicroAbsorb::standard()) : std::nullopt,
        tighterClusterMerge ? 0.34f : 0.40f);
    ClusterLabelling labelling;
    labelling.centroids = result.centroid;
    for (qsizetype k = 0; k < input.candidates.size(); ++k) {
        const CandidateLine &candidate = input.candidates[k];
        if (const std::optional<QString> label =
                largestLabel(overlapByLabel(spans, result.canonical, candidate.start, candidate.end)))
            labelling.ownLabel.insert(int(k), *label);
    }
    QMap<QString, QMap<QString, double>> totals;
    for (const LabelledLine &line : input.lines) {
        const QMap<QString, double> overlaps = overlapByLabel(spans, result.canonical, line.start, line.end);
        for (auto it = overlaps.cbegin(); it != overlaps.cend(); ++it)
            totals[it.key()][line.speaker] += it.value();
    }
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        if (const std::optional<QString> person = largestLabel(it.value()))
            labelling.personOf.insert(it.key(), *person);
    if (mode != CentroidMode::persons)
        return labelling;

    QList<VoiceChangePoint::Block> blocks;
    for (const LabelledLine &line : input.lines) {
        const std::optional<QString> cluster =
            largestLabel(overlapByLabel(spans, result.canonical, line.start, line.end));
        if (!cluster)
            continue;
        blocks.append({labelling.personOf.value(*cluster, *cluster), line.end - line.start, line.embedding});
    }
    ClusterLabelling persons;
    persons.centroids = VoiceChangePoint::centroids(blocks);
    for (auto it = labelling.ownLabel.cbegin(); it != labelling.ownLabel.cend(); ++it)
        persons.ownLabel.insert(it.key(), labelling.personOf.value(it.value(), it.value()));
    for (auto it = persons.centroids.cbegin(); it != persons.centroids.cend(); ++it)
        persons.personOf.insert(it.key(), it.key());
    return persons;
}

Json toJson(const CPScan &scan)
{
    Json json{{"start", scan.start},
              {"end", scan.end},
              {"speaker", scan.speaker.toStdString()},
              {"text", scan.text.toStdString()},
              {"time", scan.time},
              {"jump", float32Value(scan.jump)},
              {"left", scan.left.toStdString()},
              {"right", scan.right.toStdString()},
              {"leftToOwn", float32Value(scan.leftToOwn)},
              {"leftToOther", float32Value(scan.leftToOther)},
              {"rightToOwn", float32Value(scan.rightToOwn)},
              {"rightToOther", float32Value(scan.rightToOther)}};
    if (scan.ownCluster)
        json["ownCluster"] = scan.ownCluster->toStdString();
    if (scan.leftCluster)
        json["leftCluster"] = scan.leftCluster->toStdString();
    if (scan.rightCluster)
        json["rightCluster"] = scan.rightCluster->toStdString();
    return json;
}

ChangePointResult scanCandidates(const ChangePointInput &input, const ClusterLabelling &labelling,
                                 const QList<std::optional<QList<float>>> &embeddings,
                                 const ChangePointSettings &settings)
{
    QMap<int, QList<VoiceChangePoint::Window>> grouped;
    for (qsizetype i = 0; i < input.windows.size(); ++i) {
        const ScanWindow &window = input.windows[i];
        const std::optional<QList<float>> embedding = i < embeddings.size() ? embeddings[i] : std::nullopt;
        grouped[window.candidate].append({window.start, window.end, embedding.value_or(QList<float>())});
    }
    ChangePointResult result;
    const bool speakers = settings.centroidMode == CentroidMode::speakers;
    for (auto it = grouped.cbegin(); it != grouped.cend(); ++it) {
        const int k = it.key();
        const CandidateLine &line = input.candidates[k];
        const std::optional<VoiceChangePoint::Scan> scan =
            VoiceChangePoint::scan(it.value(), labelling.centroids, settings.minSide);
        if (!scan)
            continue;
        CPScan record{line.start, line.end, line.speaker, line.text, scan->time, scan->jump, scan->leftSpeaker,
                      scan->rightSpeaker, scan->leftToOwn, scan->leftToOther, scan->rightToOwn, scan->rightToOther,
                      std::nullopt, std::nullopt, std::nullopt};
        if (speakers) {
            result.scans.append(record);
            const bool proposed = scan->jump > settings.thresh && scan->leftSpeaker != scan->rightSpeaker
                                  && scan->leftToOther - scan->leftToOwn >= settings.margin
                                  && scan->rightToOther - scan->rightToOwn >= settings.margin;
            if (!proposed)
                continue;
            ++result.count;
            const double share = (scan->time - line.start) / std::max(line.end - line.start, 0.001);
            const qsizetype cut = qsizetype(std::llround(share * double(graphemeCount(line.text))));
            const auto [head, tail] = UtteranceSplit::split(line.text, cut);
            result.proposals.append(QString::asprintf("[%7.2f→%7.2f] «", line.start, line.end) + line.speaker
                                    + QString::asprintf("»  cut@%.2f jump=%.2f  ", scan->time, double(scan->jump))
                                    + scan->leftSpeaker + u'→' + scan->rightSpeaker);
            result.proposals.append(u"    L: "_s + leadingGraphemes(head, 90));
            result.proposals.append(u"    R: "_s + leadingGraphemes(tail, 90));
            continue;
        }
        const auto own = labelling.ownLabel.constFind(k);
        if (own == labelling.ownLabel.cend())
            continue;
        record.left = labelling.personOf.value(scan->leftSpeaker, scan->leftSpeaker);
        record.right = labelling.personOf.value(scan->rightSpeaker, scan->rightSpeaker);
        record.ownCluster = *own;
        record.leftCluster = scan->leftSpeaker;
        record.rightCluster = scan->rightSpeaker;
        result.scans.append(record);
        if (scan->leftSpeaker == scan->rightSpeaker && scan->leftSpeaker != *own)
            ++result.count;
    }
    return result;
}

QString changePointDumpPath(const QString &prefix)
{
    if (qEnvironmentVariableIsSet("SL_CP_DUMP"))
        return qEnvironmentVariable("SL_CP_DUMP");
    return u"eval/cp-"_s + leadingGraphemes(prefix, 8) + u".json"_s;
}

void runChangePointScan(const QString &prefix)
{
    const ChangePointSettings settings = ChangePointSettings::fromEnvironment();
    const ChangePointInput input = changePointInput(prefix, settings, readOnlyStore());
    logLine(u"Встреча «"_s + input.title + u"»: кандидатов ≥"_s + decimalText(settings.minUtt) + u"s = "_s
            + QString::number(input.candidates.size()) + u", окон = "_s + QString::number(input.windows.size())
            + u", спикеров = "_s + QString::number(input.centroids.size()));
    logLine(u"Пороги: thresh="_s + decimalText(settings.thresh) + u" minSide="_s + decimalText(settings.minSide)
            + u" margin="_s + decimalText(settings.margin) + u" win="_s + decimalText(settings.winLen) + u'/'
            + decimalText(settings.hop));
    runMainThreadTask([&] { return changePointTask(input, settings, prefix); });
}

} // namespace sayloom::EvalHarness

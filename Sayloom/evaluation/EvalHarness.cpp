#include "evaluation/EvalHarness.h"

#include "entry/CommandLineOutput.h"
#include "evaluation/EvalFiles.h"
#include "evaluation/SpanMode.h"
#include "foundation/UnicodeText.h"
#include "foundation/UuidText.h"
#include "recognition/SpeakerClustering.h"
#include "settings/AppSettings.h"
#include "store/ModelContext.h"

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace sayloom::EvalHarness {

namespace {

// A line's person when it is still in the store.
std::optional<Speaker> liveSpeaker(const Utterance &line)
{
    std::optional<Speaker> speaker = line.speaker();
    if (speaker && !speaker->isLive())
        return std::nullopt;
    return speaker;
}

} // namespace

QString meetingToken(const QUuid &id)
{
    return uuidText(id).left(8);
}

GoldMeeting makeGoldMeeting(const Meeting &meeting)
{
    QList<Utterance> lines = liveModels(meeting.utterances());
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    GoldMeeting gold;
    gold.meetingID = uuidText(meeting.id());
    gold.title = meeting.title();
    gold.startedAt = meeting.startedAt();
    gold.duration = meeting.duration();
    gold.audioFolder = meeting.audioFolder();
    for (const Utterance &line : lines) {
        const std::optional<Speaker> speaker = liveSpeaker(line);
        gold.utterances.append(GoldUtterance{line.start(), line.end(), speaker ? speaker->name() : u"?"_s,
                                             speaker && speaker->isLocalUser(), line.text()});
    }
    return gold;
}

std::optional<QString> topScoredLabel(const QStringList &labels, const QHash<QString, double> &scores)
{
    if (labels.isEmpty())
        return std::nullopt;
    QString best = labels.first();
    double bestScore = scores.value(best, 0.0);
    for (qsizetype i = 1; i < labels.size(); ++i) {
        const QString &candidate = labels[i];
        const double score = scores.value(candidate, 0.0);
        if (score > bestScore || (score == bestScore && candidate != best && plainStringLess(candidate, best))) {
            best = candidate;
            bestScore = score;
        }
    }
    return best;
}

QList<double> secondsWithEmbedding(const QMap<QString, VoiceTally> &tallies)
{
    QList<double> seconds;
    seconds.reserve(tallies.size());
    for (const VoiceTally &tally : tallies)
        seconds.append(tally.secondsWithEmbedding);
    return seconds;
}

QList<Meeting> meetingsWithPrefix(const QString &prefix, const QList<Meeting> &meetings)
{
    const QString wanted = prefix.toLower();
    QList<Meeting> found;
    for (const Meeting &meeting : meetings)
        if (uuidText(meeting.id()).toLower().startsWith(wanted))
            found.append(meeting);
    return found;
}

Meeting findMeeting(const QString &prefix, ModelContext &context)
{
    QList<Meeting> meetings;
    try {
        meetings = context.fetch<Meeting>();
    } catch (const std::exception &) {
        logLine(u"Не удалось прочитать встречи из базы."_s);
        throw CommandExit{1};
    }
    const QList<Meeting> found = meetingsWithPrefix(prefix, meetings);
    if (found.isEmpty()) {
        logLine(u"Встреча с id, начинающимся на «"_s + prefix + u"», не найдена."_s);
        throw CommandExit{1};
    }
    if (found.size() > 1) {
        logLine(u"Префикс «"_s + prefix + u"» неоднозначен ("_s + QString::number(found.size()) + u" встреч). Уточни."_s);
        throw CommandExit{1};
    }
    return found.first();
}

QMap<QString, double> overlapByLabel(const QList<CachedSpan> &spans, const QMap<QString, QString> &canonical,
                                     double from, double to)
{
    QMap<QString, double> seconds;
    for (const CachedSpan &span : spans) {
        const double overlap = std::min(span.end, to) - std::max(span.start, from);
        if (overlap > 0)
            seconds[canonical.value(span.speakerId, span.speakerId)] += overlap;
    }
    return seconds;
}

CachedSpan cachedSpan(const DiarizedSpan &span)
{
    return CachedSpan{span.start, span.end, span.speakerId, span.embedding};
}

QMap<QString, QList<float>> goldSpeakerCentroids(const GoldMeeting &gold, const QList<CachedSpan> &spans)
{
    QList<GoldUtterance> farSide;
    for (const GoldUtterance &line : gold.utterances)
        if (!line.isLocalUser)
            farSide.append(line);
    QMap<QString, QList<float>> sums;
    QMap<QString, double> weights;
    for (const CachedSpan &span : spans) {
        if (span.embedding.isEmpty() || !(span.start < span.end))
            continue;
        QMap<QString, double> overlaps;
        for (const GoldUtterance &line : farSide) {
            const double overlap = std::min(line.end, span.end) - std::max(line.start, span.start);
            if (overlap > 0)
                overlaps[line.speaker] += overlap;
        }
        if (overlaps.isEmpty())
            continue;
        std::optional<QString> person;
        double most = 0;
        for (auto it = overlaps.cbegin(); it != overlaps.cend(); ++it) {
            if (!person || it.value() > most || (it.value() == most && plainStringLess(it.key(), *person))) {
                person = it.key();
                most = it.value();
            }
        }
        const double duration = span.end - span.start;
        const float duration32 = float(duration);
        auto sum = sums.find(*person);
        if (sum == sums.end()) {
            QList<float> scaled = span.embedding;
            for (float &value : scaled)
                value *= duration32;
            sums.insert(*person, scaled);
        } else {
            const qsizetype common = std::min(sum->size(), span.embedding.size());
            for (qsizetype i = 0; i < common; ++i)
                (*sum)[i] += span.embedding[i] * duration32;
        }
        weights[*person] += duration;
    }
    QMap<QString, QList<float>> centroids;
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
        QList<float> vector = it.value();
        const float weight = float(weights.value(it.key()));
        if (weight > 0)
            for (float &value : vector)
                value /= weight;
        centroids.insert(it.key(), vector);
    }
    return centroids;
}

ClusteringSettings ClusteringSettings::current()
{
    return ClusteringSettings{AppSettings::tighterClusterMerge(), AppSettings::absorbMicroClusters()};
}

float clusteringThreshold(const std::optional<QString> &tag, const ClusteringSettings &settings)
{
    if (SpanMode::parse(tag).kind() == SpanMode::Kind::nemotron)
        return 0.4f;
    return settings.tighterClusterMerge ? 0.34f : 0.4f;
}

SpeakerEval::Report diarizationReport(const GoldMeeting &gold, const QList<CachedSpan> &spans,
                                      const std::optional<QString> &tag, const ClusteringSettings &settings)
{
    QList<SpeakerClustering::Span> clusteringSpans;
    clusteringSpans.reserve(spans.size());
    for (const CachedSpan &span : spans)
        clusteringSpans.append(SpeakerClustering::Span{span.speakerId, span.end - span.start, span.embedding});
    const std::optional<SpeakerClustering::MicroAbsorb> absorb =
        settings.absorbMicroClusters ? std::optional(SpeakerClustering::MicroAbsorb::standard()) : std::nullopt;
    const SpeakerClustering::Result result =
        SpeakerClustering::cluster(clusteringSpans, absorb, clusteringThreshold(tag, settings));
    QList<SpeakerEval::Interval> hypothesis;
    for (const CachedSpan &span : spans)
        hypothesis.append({span.start, span.end, result.canonical.value(span.speakerId, span.speakerId)});
    QList<SpeakerEval::Interval> reference;
    for (const GoldUtterance &line : gold.utterances)
        if (!line.isLocalUser)
            reference.append({line.start, line.end, line.speaker});
    return SpeakerEval::evaluate(reference, hypothesis, 0.15);
}

SpeakerEval::Report diarizationReport(const GoldMeeting &gold, const QList<CachedSpan> &spans,
                                      const std::optional<QString> &tag)
{
    return diarizationReport(gold, spans, tag, ClusteringSettings::current());
}

} // namespace sayloom::EvalHarness

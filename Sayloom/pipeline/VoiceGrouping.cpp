#include "pipeline/VoiceGrouping.h"

#include "appstate/VoiceMergeReport.h"
#include "health/PipelineDiagnostics.h"
#include "recognition/RecognitionPolicy.h"
#include "recognition/SpeakerStore.h"
#include "roster/CallRosterHints.h"
#include "settings/AppSettings.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace sayloom::VoiceGrouping {

namespace {

double speechSeconds(const QList<DiarizedSpan> &spans)
{
    double seconds = 0;
    for (const DiarizedSpan &span : spans)
        seconds += span.end - span.start;
    return seconds;
}

QList<CallRosterHints::LabelledSpan> labelledSpans(const QList<DiarizedSpan> &spans, const QList<QString> &labels)
{
    QList<CallRosterHints::LabelledSpan> labelled;
    for (qsizetype i = 0; i < spans.size() && i < labels.size(); ++i)
        labelled.append({labels[i], spans[i].start, spans[i].end});
    return labelled;
}

QString wholeSeconds(double value)
{
    return QString::asprintf("%.0f", value);
}

} // namespace

float clusteringThreshold(DiarizerEngine engine, bool tighterMerge)
{
    if (engine == DiarizerEngine::nemotron)
        return 0.4f;
    return tighterMerge ? 0.34f : 0.4f;
}

ClusterResplit::Policy resplitPolicy()
{
    return AppSettings::wideClusterResplit() ? ClusterResplit::Policy::wide() : ClusterResplit::Policy::standard();
}

QMap<QString, RecognitionJudge::Stats> judgeStatistics(const QList<DiarizedSpan> &spans, const QList<QString> &labels,
                                                       const QMap<QString, QList<float>> &centroids)
{
    QHash<QString, QList<RecognitionJudge::Stats::Span>> byVoice;
    for (qsizetype i = 0; i < spans.size() && i < labels.size(); ++i)
        byVoice[labels[i]].append({spans[i].embedding, spans[i].end - spans[i].start});
    QMap<QString, RecognitionJudge::Stats> stats;
    for (auto centroid = centroids.cbegin(); centroid != centroids.cend(); ++centroid)
        stats.insert(centroid.key(), RecognitionJudge::Stats::measure(centroid.value(), byVoice.value(centroid.key())));
    return stats;
}

ClusterResplit::Result runClusterResplit(const QList<DiarizedSpan> &spans, const QMap<QString, QString> &canonical,
                                         const QMap<QString, QList<float>> &centroids,
                                         PipelineDiagnostics &diagnostics, ModelContext &context)
{
    QList<QString> labels;
    labels.reserve(spans.size());
    for (const DiarizedSpan &span : spans)
        labels.append(canonical.value(span.speakerId, span.speakerId));
    const ClusterResplit::Result unchanged{labels, centroids, {}};
    if (!AppSettings::resplitMergedClusters())
        return unchanged;
    const QList<StoreLookups::KnownVoice> known = StoreLookups::fetchKnownVoicesOrThrow(context);
    if (known.isEmpty())
        return unchanged;

    qsizetype dimension = 256;
    for (const DiarizedSpan &span : spans) {
        if (!span.embedding.isEmpty()) {
            dimension = span.embedding.size();
            break;
        }
    }
    QList<QList<QList<float>>> printSets;
    for (const StoreLookups::KnownVoice &voice : known)
        printSets.append(voice.prints);
    const RecognitionPolicy::Gallery gallery = RecognitionPolicy::Gallery::make(printSets, dimension);
    const RecognitionPolicy policy = RecognitionPolicy::current();
    const ClusterResplit::IdentityProbe identify =
        [gallery, policy, known](const QList<float> &embedding) -> std::optional<ClusterResplit::Identity> {
        const auto nearest = policy.nearestMatch(embedding, gallery.printSets, gallery.center);
        if (!nearest || nearest->first < 0 || nearest->first >= known.size())
            return std::nullopt;
        return ClusterResplit::Identity{known.at(nearest->first).speaker.name(), nearest->second};
    };

    QList<ClusterResplit::Span> input;
    input.reserve(spans.size());
    for (qsizetype i = 0; i < spans.size(); ++i)
        input.append({labels[i], spans[i].embedding, spans[i].end - spans[i].start});
    const ClusterResplit::Result result = ClusterResplit::resplit(input, centroids, resplitPolicy(), identify);

    for (const ClusterResplit::Split &split : result.splits) {
        if (!split.recoveredIdentity.isEmpty())
            diagnostics.log(u"  🔀 кластер "_s + split.from + u": отделён "_s + QString::number(split.spanCount)
                            + u" спанов → голос похож на "_s + split.recoveredIdentity + u" (под-центроид "_s
                            + QString::asprintf("%.3f", double(split.distance)) + u") — диаризатор слил двух людей"_s);
        else
            diagnostics.log(u"  🔀 кластер "_s + split.from + u": отделён "_s + QString::number(split.spanCount)
                            + u" спанов → голос НЕ опознан, станет новым «Собеседником» (расхождение "_s
                            + QString::asprintf("%.3f", double(split.apart)) + u')');
    }
    if (result.splits.isEmpty())
        diagnostics.log(u"Ре-split слитых кластеров: нечего разделять."_s);
    return result;
}

std::optional<VoiceGroups> groupVoices(const VoiceGroupingInput &input, ModelContext &context,
                                       PipelineDiagnostics &diagnostics)
{
    const QList<DiarizedSpan> &spans = input.spans;
    diagnostics.log(u"Диаризация: "_s + QString::number(spans.size()) + u" спанов, речи "_s
                    + PipelineDiagnostics::seconds(speechSeconds(spans)) + u", пустых эмбеддингов "_s
                    + QString::number(TranscriptionRunCallbacks::spansWithoutEmbedding(spans).size()) + u", за "_s
                    + PipelineDiagnostics::elapsed(input.diarizationStart));
    if (spans.isEmpty()) {
        if (input.echoRemovedEverySpan)
            diagnostics.log(u"  все спаны собеседников оказались эхом «Я» — реплик собеседников не будет."_s);
        else
            diagnostics.log(u"  ⚠️ диаризация не выделила речь собеседников."_s);
        return std::nullopt;
    }

    VoiceGroups groups;
    // Clustering.
    groups.clusteringThreshold = clusteringThreshold(input.engine, AppSettings::tighterClusterMerge());
    std::optional<SpeakerClustering::MicroAbsorb> absorb;
    if (AppSettings::absorbMicroClusters())
        absorb = SpeakerClustering::MicroAbsorb::standard();
    QList<SpeakerClustering::Span> clusteringSpans;
    for (const DiarizedSpan &span : spans)
        clusteringSpans.append({span.speakerId, span.end - span.start, span.embedding});
    groups.clustering = SpeakerClustering::cluster(clusteringSpans, absorb, groups.clusteringThreshold);
    diagnostics.log(voiceMergeReport(groups.clustering, groups.clusteringThreshold));

    // Re-split of merged voices, and the judge's view of every voice.
    groups.resplit =
        runClusterResplit(spans, groups.clustering.canonical, groups.clustering.centroid, diagnostics, context);
    groups.judgeStats = judgeStatistics(spans, groups.resplit.canonical, groups.resplit.centroids);
    const bool useJudge = input.engine != DiarizerEngine::nemotron;

    std::optional<QString> ownerName;
    if (const std::optional<Speaker> owner = SpeakerStore::localUser(context))
        ownerName = owner->displayName();
    const QList<CallRosterHints::LabelledSpan> resplitIntervals = labelledSpans(spans, groups.resplit.canonical);
    const QList<StoreLookups::KnownVoice> known = StoreLookups::fetchKnownVoicesOrThrow(context);

    // Call-app shards that belong to a larger voice.
    if (input.talkAbsorbsShards && input.roster) {
        const CallRosterHints::EvidenceByLabel evidence =
            CallRosterHints::evidenceByLabel(*input.roster, resplitIntervals, ownerName);
        groups.shardEvidence = evidence;
        if (!evidence.isEmpty()) {
            const QHash<QString, double> seconds = CallRosterHints::secondsByLabel(resplitIntervals);
            QSet<QString> resplitLabels;
            for (const ClusterResplit::Split &split : groups.resplit.splits) {
                resplitLabels.insert(split.from);
                resplitLabels.insert(split.recovered);
            }
            TranscriptionRunCallbacks::ShardVeto veto(groups.resplit.centroids, known, useJudge, groups.judgeStats);
            const CallRosterHints::FragmentVeto fragmentVeto = [&veto](const QString &label, const QString &name,
                                                                       double) { return veto(label, name); };
            groups.shardMerges = CallRosterHints::fragmentJoins(evidence, seconds, resplitLabels, fragmentVeto);
            groups.shardRefusals = veto.refusals();
            for (const TranscriptionRunCallbacks::ShardRefusal &refusal : std::as_const(groups.shardRefusals))
                diagnostics.log(u"Голос "_s + refusal.label + u": Dodo зовёт его «"_s + refusal.callAppName
                                + u"», но голос узнаёт "_s + refusal.recognisedName
                                + u" — к голосу того же имени НЕ присоединён"_s);
            for (auto merge = groups.shardMerges.cbegin(); merge != groups.shardMerges.cend(); ++merge)
                diagnostics.log(u"Голос "_s + merge.key() + u" ("_s + wholeSeconds(seconds.value(merge.key(), 0.0))
                                + u" с) → осколок голоса "_s + merge.value() + u" ("_s
                                + wholeSeconds(seconds.value(merge.value(), 0.0))
                                + u" с) по Толку — присоединён, голос хоста не тронут"_s);
        }
    }

    // Voices after the merges, and the turns to transcribe.
    groups.voiceLabels = TranscriptionRunCallbacks::renameLabels(groups.resplit.canonical, groups.shardMerges);
    QMap<QString, QList<float>> voices = groups.resplit.centroids;
    for (auto merge = groups.shardMerges.cbegin(); merge != groups.shardMerges.cend(); ++merge)
        voices.remove(merge.key());
    QMap<QString, QString> displayNames;
    for (auto voice = voices.cbegin(); voice != voices.cend(); ++voice)
        displayNames.insert(voice.key(), voice.key());

    QList<SpeakerTurns::Span> turnSpans;
    for (qsizetype i = 0; i < spans.size(); ++i)
        turnSpans.append({spans[i].start, spans[i].end, groups.voiceLabels[i]});
    groups.turns = SpeakerTurns::merge(turnSpans, maxTurnGap);
    diagnostics.log(u"Ходов для пословной расшифровки: "_s + QString::number(groups.turns.size()));

    // Call-app evidence for the naming.
    const QList<CallRosterHints::LabelledSpan> mergedIntervals = labelledSpans(spans, groups.voiceLabels);
    if ((input.talkConfirmsNearest || input.talkCreatesPeople) && input.roster) {
        const CallRosterHints::EvidenceByLabel evidence =
            CallRosterHints::evidenceByLabel(*input.roster, mergedIntervals, ownerName);
        const CallRosterHints::EvidenceByLabel dominant = CallRosterHints::dominantNames(
            evidence, CallRosterHints::confirmMinShare, CallRosterHints::confirmMinSeconds);
        for (auto entry = dominant.cbegin(); entry != dominant.cend(); ++entry)
            if (const auto top = entry->dominant(CallRosterHints::confirmMinShare, CallRosterHints::confirmMinSeconds))
                groups.dominantNames.insert(entry.key(), top->name);
        groups.namingEvidence = dominant;
    }
    if (input.roster) {
        QList<std::pair<QString, CallRosterHints::Span>> lines;
        for (const CallRosterHints::LabelledSpan &span : mergedIntervals)
            lines.append({span.label, {span.start, span.end}});
        groups.rosterShares = CallRosterHints::rosterOverlapShares(*input.roster, lines);
    }
    if (input.talkVetoesAbsent)
        groups.vetoRoster = input.roster;

    VoiceHooksInput hooks;
    hooks.clustering = groups.clustering;
    hooks.voices = voices;
    hooks.displayNames = displayNames;
    hooks.judgeStats = groups.judgeStats;
    hooks.useJudge = useJudge;
    hooks.dominantNames = groups.dominantNames;
    hooks.evidence = groups.namingEvidence;
    hooks.roster = input.roster;
    hooks.rosterShares = groups.rosterShares;
    hooks.talkConfirmsNearest = input.talkConfirmsNearest;
    hooks.talkCreatesPeople = input.talkCreatesPeople;
    hooks.vetoRoster = groups.vetoRoster;
    hooks.voiceLabels = groups.voiceLabels;
    hooks.spans = spans;
    hooks.meetingID = input.meetingID;
    groups.hooks = makeVoiceHooks(std::move(hooks), known, context, diagnostics);
    return groups;
}

} // namespace sayloom::VoiceGrouping

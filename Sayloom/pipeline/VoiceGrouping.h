#pragma once

#include "appstate/StoreLookups.h"
#include "diarization/DiarizedSpan.h"
#include "foundation/Date.h"
#include "pipeline/TranscriptionRunCallbacks.h"
#include "pipeline/VoiceHooks.h"
#include "recognition/RecognitionJudge.h"
#include "recognition/SpeakerClustering.h"
#include "recognition/SpeakerTurns.h"
#include "roster/CallRoster.h"
#include "roster/CallRosterHints.h"
#include "settings/SettingEnumerations.h"
#include "upkeep/ClusterResplit.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace sayloom {

class ModelContext;
class PipelineDiagnostics;

// What the grouping of the other side's voices starts from.
struct VoiceGroupingInput {
    QList<DiarizedSpan> spans;          // after the far-end echo stage
    DiarizerEngine engine = DiarizerEngine::offline;
    Date diarizationStart{0};
    bool echoRemovedEverySpan = false;  // the far-end stage left nothing
    std::optional<CallRoster> roster;
    bool talkConfirmsNearest = true;
    bool talkAbsorbsShards = true;
    bool talkCreatesPeople = true;
    bool talkVetoesAbsent = true;
    QUuid meetingID;
};

// The other side's voices: which span belongs to which voice, the turns to transcribe and the
// evidence the naming uses.
struct VoiceGroups {
    float clusteringThreshold = 0.4f;
    SpeakerClustering::Result clustering;
    ClusterResplit::Result resplit;
    QMap<QString, RecognitionJudge::Stats> judgeStats;
    QList<TranscriptionRunCallbacks::ShardRefusal> shardRefusals;
    QMap<QString, QString> shardMerges;           // shard label -> host label
    CallRosterHints::EvidenceByLabel shardEvidence;   // the roster's evidence behind the merges
    QList<QString> voiceLabels;                   // one per span, shards replaced by their hosts
    QList<SpeakerTurns::Turn> turns;
    QMap<QString, QString> dominantNames;         // voice label -> call-app name
    CallRosterHints::EvidenceByLabel namingEvidence;  // the voices with a dominant call-app name
    QHash<QString, double> rosterShares;
    std::optional<CallRoster> vetoRoster;
    VoiceHooks hooks;
};

namespace VoiceGrouping {

inline constexpr double maxTurnGap = 2.0;

// The distance under which two diarized speakers are one voice: 0.4 for Nemotron spans, otherwise
// 0.34 with the tighter merge and 0.4 without.
float clusteringThreshold(DiarizerEngine engine, bool tighterMerge);

// Groups the spans into voices, logging every decision. None when there are no spans (the reason is
// logged); then the other side gets no lines. Throws when the known voices cannot be read.
std::optional<VoiceGroups> groupVoices(const VoiceGroupingInput &input, ModelContext &context,
                                       PipelineDiagnostics &diagnostics);

// The re-split of voices the diarizer merged, with the known people as reference. Reads the store
// through `context` and writes nothing; throws when the known voices cannot be read.
ClusterResplit::Result runClusterResplit(const QList<DiarizedSpan> &spans, const QMap<QString, QString> &canonical,
                                         const QMap<QString, QList<float>> &centroids,
                                         PipelineDiagnostics &diagnostics, ModelContext &context);

// The policy the settings choose: wide unless "sayloom.diarization.wideClusterResplit" is off.
ClusterResplit::Policy resplitPolicy();

// The judge statistics of every voice with a centroid, from its spans' embeddings and lengths.
QMap<QString, RecognitionJudge::Stats> judgeStatistics(const QList<DiarizedSpan> &spans, const QList<QString> &labels,
                                                       const QMap<QString, QList<float>> &centroids);

} // namespace VoiceGrouping

} // namespace sayloom

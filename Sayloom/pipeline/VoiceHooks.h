#pragma once

#include "appstate/StoreLookups.h"
#include "diarization/DiarizedSpan.h"
#include "recognition/RecognitionJudge.h"
#include "recognition/SpeakerClustering.h"
#include "recognition/VoiceResolution.h"
#include "roster/CallRoster.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace sayloom {

class ModelContext;
class PipelineDiagnostics;

// What one run hands its voice operations: the voices of the other side with their evidence.
struct VoiceHooksInput {
    SpeakerClustering::Result clustering;
    QMap<QString, QList<float>> voices;               // shard-free voice label -> centroid
    QMap<QString, QString> displayNames;              // voice label -> its starting display name
    QMap<QString, RecognitionJudge::Stats> judgeStats;
    bool useJudge = true;                              // off for the Nemotron engine
    QMap<QString, QString> dominantNames;              // voice label -> call-app name
    QHash<QString, double> rosterShares;
    bool talkConfirmsNearest = true;
    bool talkCreatesPeople = true;
    std::optional<CallRoster> vetoRoster;
    QList<QString> voiceLabels;                        // one per span
    QList<DiarizedSpan> spans;
    QUuid meetingID;
};

// The per-run state the voice operations share: the gallery of known people, the numbering of new
// voices and the caches the operations fill. One per run, dropped with it.
struct VoiceHooksShared {
    // The gallery, in the known voices' fetch order.
    QList<QUuid> personIDs;
    QStringList personNames;
    QList<VoiceResolution::Candidate> candidates;
    QList<QList<QList<float>>> printSets;
    // New names get a number only when the meeting has more than one voice.
    bool numberNewNames = false;
    int newNameCounter = 0;
    // The owner's display name, read on first need.
    std::optional<std::optional<QString>> localUserName;
};

// The run's voice operations (plan, speaker, identity key, deferred decisions) bind to `shared`
// and `input`; the operations themselves belong to the naming stages that come after grouping.
struct VoiceHooks {
    std::shared_ptr<VoiceHooksShared> shared;
    std::shared_ptr<const VoiceHooksInput> input;
    ModelContext *context = nullptr;
    PipelineDiagnostics *diagnostics = nullptr;

    // The owner's display name, read once from the context; none without a local-user speaker.
    std::optional<QString> localUserName() const;
};

// Builds the gallery from the known voices (fetched by the caller, so that a failed fetch ends the
// run instead of counting as an empty archive), logs them and sets the numbering switch.
VoiceHooks makeVoiceHooks(VoiceHooksInput input, const QList<StoreLookups::KnownVoice> &knownVoices,
                          ModelContext &context, PipelineDiagnostics &diagnostics);

} // namespace sayloom

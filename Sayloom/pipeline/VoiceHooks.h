#pragma once

#include "appstate/StoreLookups.h"
#include "diarization/DiarizedSpan.h"
#include "journal/TalkHintJournal.h"
#include "recognition/RecognitionJudge.h"
#include "recognition/SpeakerClustering.h"
#include "recognition/VoiceResolution.h"
#include "records/Speaker.h"
#include "roster/CallRoster.h"
#include "roster/CallRosterHints.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace sayloom {

class ModelContext;
class PipelineDiagnostics;
class TalkCreations;

// What one run hands its voice operations: the voices of the other side with their evidence.
struct VoiceHooksInput {
    SpeakerClustering::Result clustering;
    QMap<QString, QList<float>> voices;               // shard-free voice label -> centroid
    QMap<QString, QString> displayNames;              // voice label -> its starting display name
    QMap<QString, RecognitionJudge::Stats> judgeStats;
    bool useJudge = true;                              // off for the Nemotron engine
    QMap<QString, QString> dominantNames;              // voice label -> call-app name
    CallRosterHints::EvidenceByLabel evidence;         // voice label -> call-app evidence
    QHash<QString, double> rosterShares;
    bool talkConfirmsNearest = true;
    bool talkCreatesPeople = true;
    std::optional<CallRoster> roster;                  // the meeting's roster: refuses learning
    std::optional<CallRoster> vetoRoster;              // vetoes matches to people not in the call
    QList<QString> voiceLabels;                        // one per span
    QList<DiarizedSpan> spans;
    QUuid meetingID;
};

// The decision for one voice: a known person of the gallery or a new participant.
struct VoicePlanPerson {
    int index = 0;                                 // position in the run's gallery
    std::optional<QList<float>> printToLearn;
    TalkHintJournal::VoiceDecision decision;
};
struct VoicePlanNewVoice {
    QString name;                                  // "Собеседник" or "Собеседник N"
    std::optional<QList<float>> printToStore;
    std::optional<QString> talkName;               // the call-app name it takes after the run
    std::optional<std::pair<QUuid, float>> hint;   // a similar known person and the distance
    TalkHintJournal::VoiceDecision decision;
};
struct VoicePlan {
    using Person = VoicePlanPerson;
    using NewVoice = VoicePlanNewVoice;
    std::variant<Person, NewVoice> value;
};

// What `VoiceHooks::plan` answers for a voice.
struct PlannedVoice {
    QString displayName;
    float distance = 0;
    bool isNew = false;
    // The recognition distance as the lines carry it: none for a new participant.
    std::optional<float> lineDistance() const { return isNew ? std::nullopt : std::optional<float>(distance); }
};

// The per-run state the voice operations share: the gallery of known people, the numbering of new
// voices and the caches the operations fill. One per run, dropped with it.
struct VoiceHooksShared {
    // The gallery, in the known voices' fetch order.
    QList<Speaker> people;
    QList<QUuid> personIDs;
    QStringList personNames;
    QList<VoiceResolution::Candidate> candidates;
    QList<QList<QList<float>>> printSets;
    // New names get a number only when the meeting has more than one voice.
    bool numberNewNames = false;
    int newNameCounter = 0;
    // The owner's display name, read on first need.
    std::optional<std::optional<QString>> localUserName;
    // The names of named people and the call-app names given in this run, read on first need.
    std::optional<QStringList> takenNames;

    struct CachedPlan {
        VoicePlan plan;
        PlannedVoice answer;
    };
    QHash<QString, CachedPlan> plans;
    QHash<QString, std::pair<Speaker, std::optional<float>>> speakers;

    // A voice whose speaker must exist, or a decision to record against a voice's speaker.
    struct Step {
        enum class Kind { voice, journal };
        Kind kind = Kind::voice;
        QString label;
        TalkHintJournal::VoiceDecision decision;
    };
    QList<Step> steps;
};

// The run's voice operations over voice labels; every copy shares one state.
struct VoiceHooks {
    std::shared_ptr<VoiceHooksShared> shared;
    std::shared_ptr<const VoiceHooksInput> input;
    ModelContext *context = nullptr;
    PipelineDiagnostics *diagnostics = nullptr;
    // Where decisions and call-app creations go; set by the run before the first plan.
    TalkHintJournal::DecisionCollector *collector = nullptr;
    std::shared_ptr<TalkCreations> talkCreations;

    // The owner's display name, read once from the context; none without a local-user speaker.
    std::optional<QString> localUserName() const;

    // Decides the voice once per run, logging why; later calls answer from the cache.
    PlannedVoice plan(const QString &label) const;
    // The voice's speaker: a gallery person, or a new participant inserted into the context. One
    // per label and run.
    std::pair<Speaker, std::optional<float>> speaker(const QString &label) const;
    // "person#<gallery index>" for a known person, else "voice#<label>".
    QString identityKey(const QString &label) const;
    // Queues a decision to record against the voice's speaker once it exists.
    void deferDecision(const TalkHintJournal::VoiceDecision &decision, const QString &label) const;
    // Makes the speaker of every decided voice and records the queued decisions, in queue order.
    void flushDecisions() const;

    // "Собеседник" when new names are not numbered, else "Собеседник N" with the next number.
    QString newVoiceName() const;
};

// "Анна=0.123": the distance of the centroid to the mean of the person's prints of its dimension;
// "inf" when the person has none of that dimension.
QString distanceLabel(const QString &name, const QList<QList<float>> &prints, const QList<float> &centroid);

// Builds the gallery from the known voices (fetched by the caller, so that a failed fetch ends the
// run instead of counting as an empty archive), logs them and sets the numbering switch.
VoiceHooks makeVoiceHooks(VoiceHooksInput input, const QList<StoreLookups::KnownVoice> &knownVoices,
                          ModelContext &context, PipelineDiagnostics &diagnostics);

} // namespace sayloom

#pragma once

#include "health/RecognitionHealthInputs.h"
#include "recognition/RecognitionJudge.h"
#include "recognition/VoiceprintAudit.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <limits>
#include <optional>
#include <utility>
#include <variant>

namespace sayloom {

// The leave-one-meeting-out back-test of the voice gallery: every labelled voice of the archive
// is matched again against the prints of the other meetings; the outcomes are counted per person,
// wrong wins are traced to the print most likely to blame, and the pattern becomes keyed findings
// with a recommended action. Everything here is a pure function over values, callable from any
// thread; vector arithmetic is in 32-bit floats.
namespace RecognitionHealth {

inline constexpr float infinity = std::numeric_limits<float>::infinity();
// The centred-distance limit of every back-test match.
inline constexpr float centeredLimit = 0.41f;
// The back-test's acceptance threshold and the smallest speech a voice needs to take part.
inline constexpr float standardThreshold = 0.30f;
inline constexpr double standardMinSpeech = 30.0;

// What matching decided for one voice.
struct Outcome {
    // The winner is the labelled person; `gap` is the runner-up's distance minus the best one's.
    struct Recognized {
        float gap = 0;
        bool operator==(const Recognized &) const = default;
    };
    // Another person (the claimer) won.
    struct Confused {
        QUuid withSpeakerID;
        float gap = 0;
        bool operator==(const Confused &) const = default;
    };
    // Nobody was accepted: production recognition would have made a new person.
    struct WouldBeNew {
        float bestDistance = infinity;
        std::optional<QUuid> nearestID;
        bool operator==(const WouldBeNew &) const = default;
    };
    std::variant<Recognized, Confused, WouldBeNew> value;

    bool operator==(const Outcome &) const = default;

    static Outcome recognized(float gap) { return {Recognized{gap}}; }
    static Outcome confused(QUuid with, float gap) { return {Confused{with, gap}}; }
    static Outcome wouldBeNew(float bestDistance, std::optional<QUuid> nearestID) { return {WouldBeNew{bestDistance, nearestID}}; }

    // The claimer of a confusion.
    std::optional<QUuid> confusedWith() const;
    bool isRecognized() const { return std::holds_alternative<Recognized>(value); }
};

struct MeetingVerdict {
    QUuid meetingID;
    QUuid speakerID;
    Outcome outcome;
    bool operator==(const MeetingVerdict &) const = default;
};

// ok < warning < critical, raw values 0 to 2.
using Severity = VoiceprintAudit::Severity;
using VoiceprintAudit::severityFromRawValue;

struct Diagnosis {
    // A print of the person's set does not belong.
    struct ContaminatedSet {
        QUuid speakerID;
        int outlierPrintIndex = 0;  // stored position of the print
        std::optional<QUuid> outlierMeetingID;
        float spread = 0;
        bool operator==(const ContaminatedSet &) const = default;
    };
    // The voice labelled as the suspect in this meeting sounds like somebody else.
    struct MislabeledMeeting {
        QUuid meetingID;
        QUuid suspectSpeakerID;
        QUuid soundsLikeID;
        bool operator==(const MislabeledMeeting &) const = default;
    };
    // Two people whose voices are close.
    struct LookAlike {
        QUuid aID;
        QUuid bID;
        float centroidDistance = 0;
        bool separatesInBacktest = false;
        bool operator==(const LookAlike &) const = default;
    };
    std::variant<ContaminatedSet, MislabeledMeeting, LookAlike> value;
    bool operator==(const Diagnosis &) const = default;
};

struct RecommendedAction {
    struct ReassignMeeting {
        QUuid meetingID;
        bool operator==(const ReassignMeeting &) const = default;
    };
    struct RemoveOutlierPrint {
        QUuid speakerID;
        int printIndex = 0;
        bool operator==(const RemoveOutlierPrint &) const = default;
    };
    struct RebuildFromUtterances {
        QUuid speakerID;
        bool operator==(const RebuildFromUtterances &) const = default;
    };
    struct LeaveAlone {
        bool operator==(const LeaveAlone &) const = default;
    };
    std::variant<ReassignMeeting, RemoveOutlierPrint, RebuildFromUtterances, LeaveAlone> value;
    bool operator==(const RecommendedAction &) const = default;
};

struct Finding {
    QString id;  // "inc:…", "mis:…" or "look:…"
    Diagnosis diagnosis;
    Severity severity = Severity::ok;
    QList<QUuid> affectedMeetings;
    RecommendedAction action;
    bool operator==(const Finding &) const = default;
};

struct SpeakerDelta {
    QUuid speakerID;
    QString name;
    int delta = 0;
    bool operator==(const SpeakerDelta &) const = default;
};

// The simulated effect of a recommended action on the whole archive.
struct EditImpact {
    int subjectRecallDelta = 0;
    QList<SpeakerDelta> neighborsHarmed;   // most harmed first
    QList<MeetingVerdict> newlyAmbiguous;  // recognised before, not after
    bool operator==(const EditImpact &) const = default;
    bool isHarmless() const { return subjectRecallDelta >= 0 && neighborsHarmed.isEmpty() && newlyAmbiguous.isEmpty(); }
};

// One voice that the back-test gave to the wrong person.
struct FalseAttribution {
    QUuid meetingID;
    QUuid trueSpeakerID;
    QUuid claimedBySpeakerID;
    int culpritPrintIndex = 0;
    std::optional<QUuid> culpritPrintMeetingID;
    float distance = infinity;
    bool operator==(const FalseAttribution &) const = default;
};

// One claimer over all its false attributions.
struct Culprit {
    QUuid claimerID;
    QString claimerName;
    int culpritPrintIndex = 0;
    std::optional<QUuid> culpritPrintMeetingID;
    int falseMeetingCount = 0;
    float bestDistance = infinity;
    bool operator==(const Culprit &) const = default;
    // "fp:<claimer>:<print meeting>", the last part "legacy" for a print without meeting.
    QString key() const;
};

struct SpeakerHealth {
    QUuid id;
    QString name;
    int correct = 0;
    int falseClaims = 0;  // distinct meetings in which this person wrongly won
    int missed = 0;
    bool operator==(const SpeakerHealth &) const = default;
};

struct Report {
    QList<MeetingVerdict> verdicts;
    QList<Finding> findings;             // most severe first
    QList<SpeakerHealth> speakerHealth;  // worst first
    int coveredMeetings = 0;
    int skippedMeetings = 0;
    QList<FalseAttribution> falseAttributions;  // nearest first
    QList<Culprit> culprits;                    // most meetings first
    int thinQueries = 0;
    bool operator==(const Report &) const = default;
};

struct CandDistPublic {
    QUuid id;
    float distance = infinity;
    bool operator==(const CandDistPublic &) const = default;
};

// A candidate with the usable print nearest to the voice.
struct CandDist {
    QUuid id;
    float distance = infinity;  // to the mean of the person's usable prints
    int nearestPrintIndex = 0;  // stored position
    std::optional<QUuid> nearestPrintTag;
};

// The gallery's incoherent print sets (audit levels 0.4, 0.5, 0.4, 0.5), at most one per person,
// in gallery order.
struct IncoherenceMap {
    QList<VoiceprintAudit::Incoherence> entries;
    const VoiceprintAudit::Incoherence *find(const QUuid &speakerID) const;
};

// ---- Matching -----------------------------------------------------------------------------------

// The embeddings of the person's prints that do not come from the query's meeting and have the
// centroid's length, in stored order.
QList<QList<float>> usablePrints(const EnrolledSpeaker &speaker, const Query &query);
// One candidate per person with usable prints at a finite distance, nearest first (stable).
QList<CandDist> candidates(const Query &query, const QList<EnrolledSpeaker> &enrolled);

struct Match {
    Outcome outcome;
    QList<CandDistPublic> candidates;
};
// What production recognition would have done with the voice; a non-finite `centeredLimit`
// switches the centred check off.
Match match(const Query &query, const QList<EnrolledSpeaker> &enrolled, const std::optional<RecognitionJudge> &judge,
            float threshold, float margin, float centeredLimit);

// ---- Back-test ----------------------------------------------------------------------------------

IncoherenceMap incoherenceMap(const QList<EnrolledSpeaker> &enrolled);

Report evaluate(const QList<Query> &queries, const QList<EnrolledSpeaker> &enrolled,
                const std::optional<RecognitionJudge> &judge, int coveredMeetings, int skippedMeetings,
                float threshold, float margin, double minSpeech = standardMinSpeech);

// The findings of one back-test run; `queries` are the kept queries, `verdicts` theirs in order.
QList<Finding> diagnose(const QList<Query> &queries, const QList<EnrolledSpeaker> &enrolled,
                        const QList<MeetingVerdict> &verdicts, const std::optional<RecognitionJudge> &judge,
                        float threshold, float margin);

// ---- Edit impact --------------------------------------------------------------------------------

// A copy of the gallery without the person's print at `index` (unchanged when either is unknown).
QList<EnrolledSpeaker> withoutPrint(const QList<EnrolledSpeaker> &enrolled, const QUuid &speakerID, int index);

EditImpact editImpact(const RecommendedAction &action, const QList<Query> &queries,
                      const QList<EnrolledSpeaker> &enrolled, const std::optional<RecognitionJudge> &judge,
                      float threshold, float margin);
// The same against a "before" run already made on the same queries, gallery and parameters (its
// findings are not read), so that several impacts share it.
EditImpact editImpact(const RecommendedAction &action, const Report &before, const QList<Query> &queries,
                      const QList<EnrolledSpeaker> &enrolled, const std::optional<RecognitionJudge> &judge,
                      float threshold, float margin);

struct PrintRemovalPreview {
    int falseAttributionsRemoved = 0;
    int correctLost = 0;
    bool operator==(const PrintRemovalPreview &) const = default;
};
PrintRemovalPreview previewPrintRemoval(int printIndex, const QUuid &speakerID, const QList<Query> &queries,
                                        const QList<EnrolledSpeaker> &enrolled,
                                        const std::optional<RecognitionJudge> &judge, float threshold, float margin);

} // namespace RecognitionHealth

} // namespace sayloom

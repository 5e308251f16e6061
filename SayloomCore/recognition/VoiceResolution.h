#pragma once

#include "recognition/MatchRejection.h"
#include "recognition/RecognitionParameters.h"
#include "recognition/RecognitionPolicy.h"
#include "roster/CallRoster.h"
#include "roster/CallRosterHints.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace sayloom::VoiceResolution {

// A match closer than this that the policy marks learnable is never vetoed by the roster, and the
// participant hint offers only candidates closer than this.
inline constexpr float sureDistance = CallRosterHints::sureMatchDistance;

// One known person of the gallery; the list is parallel to the gallery's print sets.
struct Candidate {
    QString name;
    bool isServiceAutoNamed = false; // created from a call-service name, not yet confirmed
    bool operator==(const Candidate &) const = default;
};

// The call application's evidence for one voice. An empty value makes every roster step a no-op.
struct Talk {
    std::optional<CallRoster> absenceRoster{};   // vetoes a match to a person not in the call
    std::optional<CallRoster> learningRoster{};  // refuses learning for a person not in the call
    double coverage = 0;                         // share of the voice's speech the roster covers
    bool confirms = false;                       // may confirm a person the judge declined
    std::optional<CallRosterHints::Evidence> evidence{};
    // The call-app name a new person for this voice should take.
    std::function<std::optional<QString>(const MatchRejection &)> newPersonName{};
};

// Why a voice is new.
struct NewVoice {
    // Matched, but the roster shows the person absent from the call.
    struct NotInRoster {
        int index = 0;
        float distance = 0;
        bool operator==(const NotInRoster &) const = default;
    };
    struct Rejected {
        MatchRejection rejection;
        bool operator==(const Rejected &) const = default;
    };
    struct NoVector {
        bool operator==(const NoVector &) const = default;
    };
    std::variant<NotInRoster, Rejected, NoVector> value;

    bool operator==(const NewVoice &) const = default;

    static NewVoice notInRoster(int index, float distance) { return {NotInRoster{index, distance}}; }
    static NewVoice rejected(MatchRejection rejection) { return {Rejected{std::move(rejection)}}; }
    static NewVoice noVector() { return {NoVector{}}; }
};

struct Outcome {
    // A known person recognised by voice, with whether the print may be learned.
    struct Recognized {
        int index = 0;
        float distance = 0;
        EnrollGate::Verdict verdict = EnrollGate::Verdict::learn;
        bool operator==(const Recognized &) const = default;
    };
    // The nearest person, confirmed by the roster after the judge declined.
    struct TalkConfirmed {
        int index = 0;
        float distance = 0;
        MatchRejection rejection;
        double share = 0;
        double seconds = 0;
        bool operator==(const TalkConfirmed &) const = default;
    };
    struct New {
        NewVoice kind;
        bool firstPrint = false; // enough speech for a first print
        std::optional<QString> talkName;
        bool operator==(const New &) const = default;
    };
    std::variant<Recognized, TalkConfirmed, New> value;

    bool operator==(const Outcome &) const = default;

    static Outcome recognized(int index, float distance, EnrollGate::Verdict verdict)
    {
        return {Recognized{index, distance, verdict}};
    }
    static Outcome talkConfirmed(int index, float distance, MatchRejection rejection, double share, double seconds)
    {
        return {TalkConfirmed{index, distance, std::move(rejection), share, seconds}};
    }
    static Outcome newVoice(NewVoice kind, bool firstPrint, std::optional<QString> talkName = std::nullopt)
    {
        return {New{std::move(kind), firstPrint, std::move(talkName)}};
    }
};

// The pipeline's entry: builds the gallery (with its centre at the embedding's dimension) from the
// print sets. An absent embedding is a new voice without a vector at once.
Outcome resolve(const std::optional<QList<float>> &embedding, const QList<Candidate> &candidates,
                const QList<QList<QList<float>>> &printSets, const RecognitionPolicy &policy,
                const std::optional<RecognitionJudge::Stats> &stats, const EnrollGate &gate,
                std::optional<double> speech, const Talk &talk);
// The core, for a gallery whose centre the caller already has.
Outcome resolve(const QList<float> &embedding, const QList<Candidate> &candidates,
                const RecognitionPolicy::Gallery &gallery, const RecognitionPolicy &policy,
                const std::optional<RecognitionJudge::Stats> &stats, const EnrollGate &gate,
                std::optional<double> speech, const Talk &talk);

// The known person a new voice most resembles, offered as a suggestion: a judge-declined new voice
// without a call-app name, at a distance below `sureDistance` from a person not created from a
// call-service name.
std::optional<std::pair<int, float>> participantHint(const Outcome &outcome, const QList<Candidate> &candidates);

} // namespace sayloom::VoiceResolution

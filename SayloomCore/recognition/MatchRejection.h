#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <variant>

namespace sayloom {

// What the judge saw when it declined a voice.
struct JudgeDecline {
    int runnerUp = -1;             // gallery index of the judge's second candidate, -1 when none
    float runnerUpDistance = 0;
    int gallery = 0;               // people at a finite distance
    double ownSpread = 0;
    int prints = 0;                // the nearest candidate's prints of the voice's dimension
    qint64 judge = 0;              // the judge's fingerprint

    bool operator==(const JudgeDecline &) const = default;
};

// Why a voice was not recognised as a known person. Every case but `NoCandidates` names the
// nearest candidate (`winner`, a gallery index) and its cosine distance.
struct MatchRejection {
    struct NoCandidates {
        int pool = 0; // print sets in the gallery
        bool operator==(const NoCandidates &) const = default;
    };
    struct TooFar {
        int winner = 0;
        float distance = 0;
        float threshold = 0;
        bool operator==(const TooFar &) const = default;
    };
    struct Ambiguous {
        int winner = 0;
        float distance = 0;
        int runnerUp = 0;
        float runnerUpDistance = 0;
        float margin = 0; // the margin that was required, not the one found
        bool operator==(const Ambiguous &) const = default;
    };
    struct StrangerVeto {
        int winner = 0;
        float distance = 0;
        float centered = 0;
        float vetoDistance = 0;
        bool operator==(const StrangerVeto &) const = default;
    };
    struct JudgeDeclined {
        int winner = 0;
        float distance = 0;
        double score = 0;
        double tau = 0; // the bar after the small-gallery raise
        std::optional<JudgeDecline> detail;
        bool operator==(const JudgeDeclined &) const = default;
    };
    struct JudgeTooFar {
        int winner = 0;
        float distance = 0;
        float ceiling = 0;
        bool operator==(const JudgeTooFar &) const = default;
    };

    std::variant<NoCandidates, TooFar, Ambiguous, StrangerVeto, JudgeDeclined, JudgeTooFar> value;

    bool operator==(const MatchRejection &) const = default;

    static MatchRejection noCandidates(int pool) { return {NoCandidates{pool}}; }
    static MatchRejection tooFar(int winner, float distance, float threshold)
    {
        return {TooFar{winner, distance, threshold}};
    }
    static MatchRejection ambiguous(int winner, float distance, int runnerUp, float runnerUpDistance, float margin)
    {
        return {Ambiguous{winner, distance, runnerUp, runnerUpDistance, margin}};
    }
    static MatchRejection strangerVeto(int winner, float distance, float centered, float vetoDistance)
    {
        return {StrangerVeto{winner, distance, centered, vetoDistance}};
    }
    static MatchRejection judgeDeclined(int winner, float distance, double score, double tau,
                                        std::optional<JudgeDecline> detail)
    {
        return {JudgeDeclined{winner, distance, score, tau, detail}};
    }
    static MatchRejection judgeTooFar(int winner, float distance, float ceiling)
    {
        return {JudgeTooFar{winner, distance, ceiling}};
    }

    // The case's payload when it is that case.
    template <class Case>
    const Case *as() const
    {
        return std::get_if<Case>(&value);
    }

    // The Russian explanation of the speaker-match log. Name i is `names[i]`; an index outside the
    // list is written "#" and the index.
    QString explanation(const QStringList &names) const;
};

} // namespace sayloom

#pragma once

#include "recognition/MatchRejection.h"
#include "recognition/RecognitionJudge.h"

#include <QList>

#include <optional>
#include <utility>
#include <variant>

namespace sayloom {

// Which known person, if any, a voice belongs to. The gallery is one print set per candidate
// (print set i belongs to candidate i); a candidate's distance is the cosine distance of the
// query to the mean of its prints at the query's dimension.
//
// Without a judge the nearest candidate is accepted when it lies within the threshold, the
// runner-up is at least the minimum margin farther, and (with a centre and a finite veto
// distance) the centred distance does not exceed the veto distance. With a judge whose nearest
// candidate has enough prints, the judge's score decides instead.
struct MatchOutcome {
    struct Matched {
        int index = 0;
        float distance = 0;
        bool operator==(const Matched &) const = default;
    };
    struct Rejected {
        MatchRejection rejection;
        bool operator==(const Rejected &) const = default;
    };
    std::variant<Matched, Rejected> value;

    bool operator==(const MatchOutcome &) const = default;

    static MatchOutcome matched(int index, float distance) { return {Matched{index, distance}}; }
    static MatchOutcome rejected(MatchRejection rejection) { return {Rejected{std::move(rejection)}}; }
    const Matched *match() const { return std::get_if<Matched>(&value); }
    const MatchRejection *rejection() const
    {
        const Rejected *rejected = std::get_if<Rejected>(&value);
        return rejected ? &rejected->rejection : nullptr;
    }
};

namespace SpeakerMatcher {

using Gallery = QList<QList<QList<float>>>;

// The judge together with the query's span statistics.
struct JudgeContext {
    RecognitionJudge judge;
    RecognitionJudge::Stats stats;
};

// The limits of the nearest-candidate path.
struct Limits {
    float threshold = 0;
    float minimumMargin = 0;
    float vetoDistance = 0; // +infinity switches the veto off
};

MatchOutcome match(const QList<float> &query, const Gallery &gallery, const std::optional<QList<float>> &center,
                   const std::optional<JudgeContext> &judge, float threshold, float minimumMargin, float vetoDistance);
// `match` reduced to the accepted index and distance.
std::optional<std::pair<int, float>> bestMatch(const QList<float> &query, const Gallery &gallery,
                                               const std::optional<QList<float>> &center,
                                               const std::optional<JudgeContext> &judge, float threshold,
                                               float minimumMargin, float vetoDistance);
// Whether the nearest-candidate path (never the judge) accepts the candidate at `expected`.
bool confirms(const QList<float> &query, const Gallery &gallery, int expected, const std::optional<QList<float>> &center,
              float threshold, float minimumMargin, float vetoDistance);
// The nearest single embedding (not a print set) when its distance is at most `maxDistance`.
std::optional<int> nearestIndex(const QList<float> &query, const QList<QList<float>> &embeddings, float maxDistance);
// Whether the veto distance is finite and the centred distance exists and exceeds it.
bool isVetoed(const QList<float> &query, const QList<QList<float>> &prints, const QList<float> &center,
              float vetoDistance);

// The nearest-candidate path alone.
MatchOutcome nearestCandidate(const QList<float> &query, const Gallery &gallery,
                              const std::optional<QList<float>> &center, const Limits &limits);

} // namespace SpeakerMatcher

} // namespace sayloom

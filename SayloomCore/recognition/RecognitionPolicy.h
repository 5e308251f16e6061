#pragma once

#include "recognition/MatchRejection.h"
#include "recognition/RecognitionJudge.h"

#include <QList>

#include <optional>
#include <utility>
#include <variant>

namespace sayloom {

// Whether a voice (the centroid of one diarized speaker's embeddings in one meeting) belongs to
// an enrolled person of the voice gallery, and whether its embedding may also be learned into
// that person's prints. A first, distance-based stage (threshold, display margin, stranger veto)
// decides unless a judge is configured and the voice's statistics are given; then the judge
// decides for a nearest person with enough prints.
struct RecognitionPolicy {
    // The enrolled people's print sets (in the caller's order; the caller keeps the parallel list
    // of people) and the mean of every print of the voice's dimension.
    struct Gallery {
        QList<QList<QList<float>>> printSets;
        std::optional<QList<float>> center;

        // The centre is computed at `dimension` when there is at least one print set.
        static Gallery make(QList<QList<QList<float>>> printSets, qsizetype dimension);
    };

    struct Decision {
        struct Matched {
            int index = 0;       // position in the print sets
            float distance = 0;  // to that person's print mean
            bool learnable = false;
            bool operator==(const Matched &) const = default;
        };
        struct Rejected {
            MatchRejection rejection;
            bool operator==(const Rejected &) const = default;
        };
        std::variant<Matched, Rejected> value;

        bool operator==(const Decision &) const = default;

        static Decision matched(int index, float distance, bool learnable) { return {Matched{index, distance, learnable}}; }
        static Decision rejected(MatchRejection rejection) { return {Rejected{std::move(rejection)}}; }
        const Matched *match() const { return std::get_if<Matched>(&value); }
        const MatchRejection *rejection() const
        {
            const Rejected *rejected = std::get_if<Rejected>(&value);
            return rejected ? &rejected->rejection : nullptr;
        }
    };

    float threshold = 0.30f;     // largest accepted distance to the nearest person
    float showMargin = 0;        // smallest accepted gap to the second nearest
    float vetoDistance = 0.41f;  // largest accepted centred distance; not finite disables the veto
    std::optional<float> enrollMargin;       // gap required to learn a first-stage match; none: always
    std::optional<float> judgeEnrollMargin;  // the same when a judge is configured
    std::optional<RecognitionJudge> judge;

    bool operator==(const RecognitionPolicy &) const = default;

    // The policy of the settings, read at each call.
    static RecognitionPolicy current();

    Decision decide(const QList<float> &centroid, const Gallery &gallery,
                    const std::optional<RecognitionJudge::Stats> &stats) const;
    // The first stage alone, without judge and without the learnable test.
    std::optional<std::pair<int, float>> nearestMatch(const QList<float> &centroid,
                                                      const QList<QList<QList<float>>> &printSets,
                                                      const std::optional<QList<float>> &center) const;

private:
    bool learnable(int matchedIndex, const std::optional<float> &margin, const QList<float> &centroid,
                   const Gallery &gallery) const;
};

} // namespace sayloom

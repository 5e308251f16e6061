#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <limits>
#include <optional>
#include <utility>

namespace sayloom {

// The second stage of voice recognition. Once the nearest enrolled person of a voice is known,
// the judge measures the situation (distances to the three nearest people, the distance after
// removing the gallery's centre, the voice's speech and spans, the spread of the voice and of the
// candidate's prints, print count and gallery size), standardises the 15 entries of its feature
// vector and adds them up with fixed weights. The voice is accepted when the nearest distance
// stays under `maxDistance` and the score exceeds a bar that rises for small galleries.
struct RecognitionJudge {
    // How a voice's speech is spread over its diarized spans.
    struct Stats {
        double seconds = 0;
        int spans = 0;
        double spread = 0; // seconds-weighted mean cosine distance of the spans to the centroid

        bool operator==(const Stats &) const = default;

        // One span of the voice: its embedding and its seconds.
        using Span = std::pair<QList<float>, double>;
        // Counts the spans with positive seconds, the centroid's dimension and a finite distance
        // to the centroid.
        static Stats measure(const QList<float> &centroid, const QList<Span> &spans);
    };

    // The measured situation of one voice against one gallery.
    struct Features {
        int nearest = 0;
        double d1 = 0;
        double d2 = 1.0;       // 1.0 when there is no second candidate
        double d3 = 1.0;       // 1.0 when there is no third candidate
        double centered = -1;  // -1 when it cannot be computed
        double seconds = 0;
        int spans = 0;
        double spread = 0;
        int nprints = 0;       // the nearest person's prints of the voice's dimension
        double ownSpread = 0;
        int gallery = 0;       // people at a finite distance
        int second = -1;       // -1 when there is none

        bool operator==(const Features &) const = default;
    };

    QList<double> mean;
    QList<double> sd;
    QList<double> weights; // entry 0 is the intercept
    double tau = 0;
    float maxDistance = 0.4f;
    qint64 minCandidatePrints = 0;
    double smallGallerySlope = 0.72;
    double smallGalleryReference = 53.0;
    double ownSpreadFloor = 0.0;
    double ownSpreadFloorMaxDistance = std::numeric_limits<double>::infinity();

    bool operator==(const RecognitionJudge &) const = default;

    // The built-in judge.
    static const RecognitionJudge &standard();

    // The labels of the feature vector's entries, as the trace line shows them.
    static const QStringList &featureNames();
    static constexpr int ownSpreadIndex = 10;

    // Features of `centroid` against the gallery; none when no person is at a finite distance.
    static std::optional<Features> features(const QList<float> &centroid, int spans,
                                            const QList<QList<QList<float>>> &printSets,
                                            const std::optional<QList<float>> &center, double seconds, double spread);
    static QList<double> featureVector(const Features &features);

    // The weighted sum of the standardised features, the ownSpread floor applied; -infinity when
    // the tables and the vector differ in length.
    double score(const Features &features) const;
    // What the score must exceed for a gallery of this size.
    double bar(int gallery) const;
    bool accepts(const Features &features) const;
    // How much the ownSpread floor raises the score.
    double ownSpreadLift(double d1, double ownSpread) const;
    // A hash of every parameter, equal for equal parameters.
    qint64 fingerprint() const;

    // Writes the "[judge-trace] " line of the features to standard error in one write.
    void trace(const Features &features) const;
    // Whether "SL_JUDGE_TRACE" is in the environment (any value); read once per process.
    static bool traceEnabled();
    // The trace line, or none when the weights do not fit the feature vector.
    std::optional<QString> traceLine(const Features &features) const;

private:
    double standardDeviation(qsizetype index) const;
    double weightedSum(const QList<double> &vector) const;
};

} // namespace sayloom

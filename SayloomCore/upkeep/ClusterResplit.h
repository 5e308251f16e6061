#pragma once

#include "recognition/RecognitionParameters.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// Splits voice clusters that hold two people. Inside every large cluster the span embeddings are
// divided into two groups by a two-means pass; an identity probe says whom each group sounds like,
// and the smaller group moves to a new label when the two evidently belong to different people (or
// to a known person and a stranger). Pure computation: no store, no settings, any thread.
namespace sayloom::ClusterResplit {

inline constexpr float minApart = 0.3f;                // least distance of the two sub-centroids
inline constexpr int minSide = 8;                      // least spans on each side of a split
inline constexpr float maxIdentityDistance = 0.2f;     // a probe answer below this is near
inline constexpr int twoMeansIterations = 30;

// One diarized span: its current cluster label, its embedding (may be empty) and its seconds.
struct Span {
    QString canonical;
    QList<float> embedding;
    double duration = 0;
    bool operator==(const Span &) const = default;
};

struct Split {
    QString from;                 // the label that was split
    QString recovered;            // the new label of the moved spans
    QString recoveredIdentity;    // whom the moved group sounds like; empty when nobody
    qint64 spanCount = 0;
    float distance = 0;           // the probe's distance for the moved group; +inf without identity
    float apart = 0;              // distance of the two sub-centroids
    bool operator==(const Split &) const = default;
};

struct Result {
    QList<QString> canonical;                  // one label per input span, in input order
    QMap<QString, QList<float>> centroids;
    QList<Split> splits;
    bool operator==(const Result &) const = default;
};

// Who a centroid sounds like, with the distance; none when nobody is recognised.
using Identity = std::pair<QString, float>;
using IdentityProbe = std::function<std::optional<Identity>(const QList<float> &centroid)>;

struct TwoMeans {
    QList<qsizetype> first;
    QList<qsizetype> second;
    float apart = 0;
};

// The component-wise mean over the first vector's dimension (shorter vectors add nothing to the
// missing components); empty without vectors or when the first is empty. Not normalised.
QList<float> centroid(const QList<QList<float>> &vectors);

// Two groups seeded with the first and the last vector, reassigned exactly `iterations` times;
// none with fewer than two vectors or when a group runs empty.
std::optional<TwoMeans> twoMeans(const QList<QList<float>> &vectors, int iterations);

// One pass over the clusters (restricted to `only` when given); labels change in place, new
// labels number on from `counter`. Answers the labels it touched.
QSet<QString> splitPass(const std::optional<QSet<QString>> &only, const QList<Span> &spans, QList<QString> &labels,
                        const IdentityProbe &identify, const Policy &policy, qint64 &counter, QList<Split> &splits);

Result resplit(const QList<Span> &spans, const QMap<QString, QList<float>> &centroids, const Policy &policy,
               const IdentityProbe &identify);

} // namespace sayloom::ClusterResplit

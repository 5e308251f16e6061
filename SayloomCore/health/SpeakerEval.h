#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <algorithm>

namespace sayloom {

// How well a diarization agrees with a hand-labelled reference of who spoke when: the time that
// falls on the cluster paired with the right speaker under the best one-to-one pairing, the time
// on other clusters, the time no cluster covers, and the speakers spread over several clusters and
// clusters holding several speakers. Pure computation, any thread.
namespace SpeakerEval {

struct Interval {
    double start = 0;
    double end = 0;
    QString label;
    double duration() const { return std::max(end - start, 0.0); }
};

struct ConfusionRow {
    QString refLabel;
    double refTime = 0;           // overlap with hypothesis intervals (double cover counts twice)
    QMap<QString, double> byHyp;  // only clusters with a positive overlap
};

struct Report {
    double referenceSpeechTime = 0;
    double correctTime = 0;
    double confusionTime = 0;
    double missedTime = 0;
    int refSpeakerCount = 0;
    int hypClusterCount = 0;
    QMap<QString, QString> mapping;  // cluster to speaker, one-to-one
    QList<ConfusionRow> confusion;   // in order of the speakers' first interval
    int splitCount = 0;
    int mergeCount = 0;

    double timeAccuracy() const { return referenceSpeechTime > 0 ? correctTime / referenceSpeechTime : 0; }
    double der() const { return referenceSpeechTime > 0 ? (confusionTime + missedTime) / referenceSpeechTime : 0; }
};

// Intervals whose end is not after their start, or whose times are not finite, take no part.
Report evaluate(const QList<Interval> &reference, const QList<Interval> &hypothesis, double minShare);

// The assignment of least total cost of a square matrix (Kuhn–Munkres with potentials): for each
// row its column. Among equal costs the lowest-numbered column wins.
QList<int> hungarian(const QList<QList<double>> &cost);

} // namespace SpeakerEval

} // namespace sayloom

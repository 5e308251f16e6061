#pragma once

#include "evaluation/EvalFiles.h"
#include "evaluation/EvalRecords.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom {

class ModelContext;

namespace EvalHarness {

// `--changepoint`: lines of the far side in which the voice changes, found by cutting each long
// line into overlapping windows, embedding them in one pass and scanning for the strongest jump.
enum class CentroidMode { speakers, clusters, persons };

struct ChangePointSettings {
    float thresh = 0.45f;
    double minSide = 1.0;
    float margin = 0.08f;
    double minUtt = 3.0;
    double winLen = 1.5;
    double hop = 0.75;
    CentroidMode centroidMode = CentroidMode::speakers;

    // From the "SL_CP_…" switches; a window length or hop that is not a positive finite number
    // would never end the window loop and gives its default.
    static ChangePointSettings fromEnvironment();
};

struct CandidateLine {
    double start = 0;
    double end = 0;
    QString text;
    QString speaker; // "?" without a person
};
struct ScanWindow {
    int candidate = 0;
    double start = 0;
    double end = 0;
};
struct LabelledLine {
    double start = 0;
    double end = 0;
    QString speaker;
    std::optional<QList<float>> embedding;
    QString text;
    bool hasPerson = true; // false: a line without a person ("?")
};

struct ChangePointInput {
    QString systemTrack;
    QString title;
    QMap<QString, QList<float>> centroids; // per speaker name
    QList<CandidateLine> candidates;
    QList<ScanWindow> windows;
    QList<LabelledLine> lines;
};

// Reads the meeting on the main thread ("У встречи «…» нет системной дорожки." and status 1
// without its system track).
ChangePointInput changePointInput(const QString &prefix, const ChangePointSettings &settings, ModelContext &context);
// The same from the far side's lines in start order (pure).
ChangePointInput changePointInput(const QList<LabelledLine> &lines, const ChangePointSettings &settings);

struct ClusterLabelling {
    QMap<QString, QList<float>> centroids;
    QMap<int, QString> ownLabel;
    QMap<QString, QString> personOf;
};

// The labelling of the cluster modes from the spans of the system track (pure; ties of equal
// overlap go to the label first in text order).
ClusterLabelling clusterLabelling(const ChangePointInput &input, CentroidMode mode, const QList<CachedSpan> &spans,
                                  bool tighterClusterMerge, bool absorbMicroClusters);

// One scanned candidate, the element of the dump.
struct CPScan {
    double start = 0;
    double end = 0;
    QString speaker;
    QString text;
    double time = 0;
    float jump = 0;
    QString left;
    QString right;
    float leftToOwn = 0;
    float leftToOther = 0;
    float rightToOwn = 0;
    float rightToOther = 0;
    std::optional<QString> ownCluster;
    std::optional<QString> leftCluster;
    std::optional<QString> rightCluster;
};
Json toJson(const CPScan &scan);

struct ChangePointResult {
    QList<CPScan> scans;
    QStringList proposals; // the report lines of the split proposals (speakers mode)
    int count = 0;         // proposals, or whole-line relabels in the cluster modes
};
// Scans every candidate with its windows' embeddings (one optional embedding per window).
ChangePointResult scanCandidates(const ChangePointInput &input, const ClusterLabelling &labelling,
                                 const QList<std::optional<QList<float>>> &embeddings,
                                 const ChangePointSettings &settings);

// "eval/cp-<first 8 characters of the prefix>.json", or SL_CP_DUMP when it is set.
QString changePointDumpPath(const QString &prefix);

void runChangePointScan(const QString &prefix);

} // namespace EvalHarness

} // namespace sayloom

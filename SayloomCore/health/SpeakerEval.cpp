#include "health/SpeakerEval.h"

#include <QHash>
#include <QStringList>

#include <cmath>
#include <limits>
#include <vector>

namespace sayloom::SpeakerEval {
namespace {

using OverlapTable = QHash<QString, QHash<QString, double>>;  // reference label → cluster → time

QList<Interval> validIntervals(const QList<Interval> &intervals)
{
    QList<Interval> valid;
    for (const Interval &interval : intervals) {
        // Infinite times, which no caller produces, are dropped like reversed intervals.
        if (std::isfinite(interval.start) && std::isfinite(interval.end) && interval.end > interval.start)
            valid.append(interval);
    }
    return valid;
}

QStringList labelsInOrder(const QList<Interval> &intervals)
{
    QStringList labels;
    for (const Interval &interval : intervals) {
        if (!labels.contains(interval.label))
            labels.append(interval.label);
    }
    return labels;
}

QMap<QString, QString> bestMapping(const OverlapTable &overlaps, const QStringList &references, const QStringList &clusters)
{
    QMap<QString, QString> mapping;
    if (references.isEmpty() || clusters.isEmpty())
        return mapping;
    const qsizetype n = std::max(references.size(), clusters.size());
    QList<QList<double>> entries(n, QList<double>(n, 0.0));
    for (qsizetype h = 0; h < clusters.size(); ++h) {
        for (qsizetype r = 0; r < references.size(); ++r)
            entries[h][r] = overlaps.value(references[r]).value(clusters[h], 0.0);
    }
    QList<QList<double>> cost = entries;
    for (QList<double> &row : cost) {
        for (double &value : row)
            value = -value;
    }
    const QList<int> assigned = hungarian(cost);
    for (qsizetype h = 0; h < clusters.size(); ++h) {
        const int c = assigned[h];
        if (c >= 0 && c < references.size() && entries[h][c] > 0)
            mapping.insert(clusters[h], references[c]);
    }
    return mapping;
}

} // namespace

QList<int> hungarian(const QList<QList<double>> &cost)
{
    const qsizetype n = cost.size();
    if (n == 0)
        return {};
    constexpr double largest = std::numeric_limits<double>::max();
    const size_t size = size_t(n) + 1;
    std::vector<double> u(size, 0.0);
    std::vector<double> v(size, 0.0);
    std::vector<qsizetype> p(size, 0);
    std::vector<qsizetype> way(size, 0);
    for (qsizetype i = 1; i <= n; ++i) {
        p[0] = i;
        qsizetype j0 = 0;
        std::vector<double> minv(size, largest);
        std::vector<bool> used(size, false);
        do {
            used[j0] = true;
            const qsizetype i0 = p[j0];
            double delta = largest;
            qsizetype j1 = 0;
            for (qsizetype j = 1; j <= n; ++j) {
                if (used[j])
                    continue;
                const double reduced = cost[i0 - 1][j - 1] - u[i0] - v[j];
                if (reduced < minv[j]) {
                    minv[j] = reduced;
                    way[j] = j0;
                }
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            for (qsizetype j = 0; j <= n; ++j) {
                if (used[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        do {
            const qsizetype j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    std::vector<int> result(size_t(n), -1);
    for (qsizetype j = 1; j <= n; ++j) {
        if (p[j] != 0)
            result[size_t(p[j] - 1)] = int(j - 1);
    }
    return QList<int>(result.cbegin(), result.cend());
}

Report evaluate(const QList<Interval> &reference, const QList<Interval> &hypothesis, double minShare)
{
    const QList<Interval> references = validIntervals(reference);
    const QList<Interval> clusters = validIntervals(hypothesis);
    const QStringList referenceLabels = labelsInOrder(references);
    const QStringList clusterLabels = labelsInOrder(clusters);

    Report report;
    for (const Interval &interval : references)
        report.referenceSpeechTime += interval.duration();

    OverlapTable overlaps;
    QHash<QString, double> referenceTotals;
    QHash<QString, double> clusterTotals;
    for (const Interval &spoken : references) {
        for (const Interval &cluster : clusters) {
            const double overlap = std::min(spoken.end, cluster.end) - std::max(spoken.start, cluster.start);
            if (!(overlap > 0))
                continue;
            overlaps[spoken.label][cluster.label] += overlap;
            referenceTotals[spoken.label] += overlap;
            clusterTotals[cluster.label] += overlap;
        }
    }
    double totalOverlap = 0;
    for (const QString &label : referenceLabels)
        totalOverlap += referenceTotals.value(label, 0.0);

    report.mapping = bestMapping(overlaps, referenceLabels, clusterLabels);
    for (auto pair = report.mapping.cbegin(); pair != report.mapping.cend(); ++pair)
        report.correctTime += overlaps.value(pair.value()).value(pair.key(), 0.0);
    report.confusionTime = std::max(totalOverlap - report.correctTime, 0.0);
    report.missedTime = std::max(report.referenceSpeechTime - totalOverlap, 0.0);

    for (const QString &label : referenceLabels) {
        ConfusionRow row{label, referenceTotals.value(label, 0.0), {}};
        const QHash<QString, double> byCluster = overlaps.value(label);
        for (auto entry = byCluster.cbegin(); entry != byCluster.cend(); ++entry)
            row.byHyp.insert(entry.key(), entry.value());
        if (row.refTime > 0) {
            int shares = 0;
            for (const double time : row.byHyp) {
                if (time >= minShare * row.refTime)
                    ++shares;
            }
            if (shares >= 2)
                ++report.splitCount;
        }
        report.confusion.append(row);
    }
    for (const QString &cluster : clusterLabels) {
        const auto total = clusterTotals.constFind(cluster);
        if (total == clusterTotals.cend() || !(*total > 0))
            continue;
        int shares = 0;
        for (const QString &label : referenceLabels) {
            const auto row = overlaps.constFind(label);
            if (row == overlaps.cend())
                continue;
            const auto time = row->constFind(cluster);
            if (time != row->cend() && *time >= minShare * *total)
                ++shares;
        }
        if (shares >= 2)
            ++report.mergeCount;
    }
    report.refSpeakerCount = int(referenceLabels.size());
    report.hypClusterCount = int(clusterLabels.size());
    return report;
}

} // namespace sayloom::SpeakerEval

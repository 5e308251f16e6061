#include "recognition/SpeakerClustering.h"

#include "recognition/VoiceEmbedding.h"

#include <algorithm>

namespace sayloom::SpeakerClustering {
namespace {

// Adds `values` into `sum` over their common length; the sum keeps its own length.
void addInto(QList<float> &sum, const QList<float> &values, float weight = 1.0f)
{
    const qsizetype common = std::min(sum.size(), values.size());
    for (qsizetype i = 0; i < common; ++i)
        sum[i] += values[i] * weight;
}

QList<float> divided(QList<float> sum, double total)
{
    const float divisor = float(total);
    for (float &value : sum)
        value /= divisor;
    return sum;
}

QString root(QMap<QString, QString> &parent, const QString &id)
{
    QString top = id;
    while (parent[top] != top)
        top = parent[top];
    // Path compression.
    QString node = id;
    while (parent[node] != top) {
        const QString next = parent[node];
        parent[node] = top;
        node = next;
    }
    return top;
}

void absorbMicroClusters(Result &result, const QMap<QString, double> &clusterDuration, const MicroAbsorb &absorb)
{
    QStringList micro;
    QStringList hosts;
    for (auto it = clusterDuration.cbegin(); it != clusterDuration.cend(); ++it)
        (it.value() < absorb.maxSpeech ? micro : hosts).append(it.key());
    if (micro.isEmpty() || hosts.isEmpty())
        return;
    // Largest duration; on a tie the smaller id, which comes first in this key order.
    QString host;
    double total = 0;
    for (const QString &candidate : hosts) {
        total += clusterDuration[candidate];
        if (host.isEmpty() || clusterDuration[candidate] > clusterDuration[host])
            host = candidate;
    }
    if (!(total > 0) || !(clusterDuration[host] / total >= absorb.minHostShare))
        return;
    for (const QString &cluster : micro) {
        Result::Absorbed entry{.host = host, .speech = clusterDuration[cluster], .members = {}};
        for (auto it = result.canonical.begin(); it != result.canonical.end(); ++it) {
            if (it.value() == cluster) {
                entry.members.append(it.key());
                it.value() = host;
            }
        }
        entry.members.sort();
        result.centroid.remove(cluster);
        result.absorbed.insert(cluster, entry);
    }
}

} // namespace

QSet<QString> Result::canonicalSpeakers() const
{
    QSet<QString> speakers;
    for (const QString &id : canonical)
        speakers.insert(id);
    return speakers;
}

QSet<QString> Result::absorbedMembers() const
{
    QSet<QString> members;
    for (const Absorbed &entry : absorbed) {
        for (const QString &member : entry.members)
            members.insert(member);
    }
    return members;
}

Result cluster(const QList<Span> &spans, const std::optional<MicroAbsorb> &absorb, float threshold)
{
    Result result;
    QMap<QString, QList<float>> weighted;
    for (const Span &span : spans) {
        if (!(span.duration > 0) || span.embedding.isEmpty())
            continue;
        result.rawDuration[span.speakerId] += span.duration;
        auto sum = weighted.find(span.speakerId);
        if (sum == weighted.end())
            sum = weighted.insert(span.speakerId, QList<float>(span.embedding.size(), 0.0f));
        addInto(*sum, span.embedding, float(span.duration));
    }

    // The map's keys are the raw ids in ascending order.
    const QStringList ids = weighted.keys();
    QMap<QString, QString> parent;
    for (const QString &id : ids) {
        parent.insert(id, id);
        result.rawCentroid.insert(id, divided(weighted[id], result.rawDuration[id]));
    }
    for (qsizetype i = 0; i < ids.size(); ++i) {
        for (qsizetype j = i + 1; j < ids.size(); ++j) {
            // Incomparable centroids are at +infinity and link only under an infinite threshold;
            // a NaN distance never links.
            const float distance = VoiceEmbedding::distance(result.rawCentroid[ids[i]], result.rawCentroid[ids[j]]);
            if (distance <= threshold)
                parent[root(parent, ids[i])] = root(parent, ids[j]);
        }
    }

    QMap<QString, double> clusterDuration;
    QMap<QString, QList<float>> clusterSum;
    for (const QString &id : ids) {
        const QString top = root(parent, id);
        result.canonical.insert(id, top);
        clusterDuration[top] += result.rawDuration[id];
        auto sum = clusterSum.find(top);
        if (sum == clusterSum.end())
            clusterSum.insert(top, weighted[id]);
        else
            addInto(*sum, weighted[id]);
    }
    for (auto it = clusterSum.cbegin(); it != clusterSum.cend(); ++it)
        result.centroid.insert(it.key(), divided(it.value(), clusterDuration[it.key()]));

    if (absorb)
        absorbMicroClusters(result, clusterDuration, *absorb);
    return result;
}

} // namespace sayloom::SpeakerClustering

#include "ClusterResplit.h"

#include "recognition/VoiceEmbedding.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sayloom::ClusterResplit {

QList<float> centroid(const QList<QList<float>> &vectors)
{
    if (vectors.isEmpty() || vectors.first().isEmpty())
        return {};
    const qsizetype dimension = vectors.first().size();
    QList<float> sum(dimension, 0.0f);
    for (const QList<float> &vector : vectors) {
        const qsizetype count = std::min(dimension, vector.size());
        for (qsizetype i = 0; i < count; ++i)
            sum[i] += vector[i];
    }
    const float n = float(vectors.size());
    for (float &value : sum)
        value /= n;
    return sum;
}

std::optional<TwoMeans> twoMeans(const QList<QList<float>> &vectors, int iterations)
{
    if (vectors.size() < 2)
        return std::nullopt;
    QList<float> a = vectors.first();
    QList<float> b = vectors.last();
    TwoMeans groups;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        groups.first.clear();
        groups.second.clear();
        QList<QList<float>> inA, inB;
        for (qsizetype i = 0; i < vectors.size(); ++i) {
            const float dA = VoiceEmbedding::distance(vectors[i], a);
            const float dB = VoiceEmbedding::distance(vectors[i], b);
            if (dA <= dB) {   // a tie goes to A; NaN goes to B
                groups.first.append(i);
                inA.append(vectors[i]);
            } else {
                groups.second.append(i);
                inB.append(vectors[i]);
            }
        }
        if (inA.isEmpty() || inB.isEmpty())
            return std::nullopt;
        a = centroid(inA);
        b = centroid(inB);
    }
    groups.apart = VoiceEmbedding::distance(a, b);
    return groups;
}

namespace {

bool isNear(const std::optional<Identity> &answer)
{
    return answer && answer->second < maxIdentityDistance;
}

} // namespace

QSet<QString> splitPass(const std::optional<QSet<QString>> &only, const QList<Span> &spans, QList<QString> &labels,
                        const IdentityProbe &identify, const Policy &policy, qint64 &counter, QList<Split> &splits)
{
    QHash<QString, QList<qsizetype>> groups;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        if (spans[i].embedding.isEmpty())
            continue;
        if (only && !only->contains(labels[i]))
            continue;
        groups[labels[i]].append(i);
    }
    QStringList parents = groups.keys();
    std::sort(parents.begin(), parents.end());
    const float oneSidedMinApart = float(policy.oneSidedMinApart);

    QSet<QString> touched;
    for (const QString &parent : std::as_const(parents)) {
        const QList<qsizetype> &members = groups[parent];
        if (members.size() < 2 * minSide)
            continue;
        QList<QList<float>> embeddings;
        embeddings.reserve(members.size());
        for (qsizetype index : members)
            embeddings.append(spans[index].embedding);
        const std::optional<TwoMeans> divided = twoMeans(embeddings, twoMeansIterations);
        if (!divided)
            continue;
        const float apart = divided->apart;
        if (!(apart >= minApart))
            continue;
        if (divided->first.size() < minSide || divided->second.size() < minSide)
            continue;

        QList<QList<float>> groupA, groupB;
        QList<qsizetype> spansA, spansB;
        for (qsizetype k : divided->first) {
            groupA.append(embeddings[k]);
            spansA.append(members[k]);
        }
        for (qsizetype k : divided->second) {
            groupB.append(embeddings[k]);
            spansB.append(members[k]);
        }
        const std::optional<Identity> answerA = identify ? identify(centroid(groupA)) : std::nullopt;
        const std::optional<Identity> answerB = identify ? identify(centroid(groupB)) : std::nullopt;

        const bool minorityIsA = spansA.size() < spansB.size();
        const QList<qsizetype> &minority = minorityIsA ? spansA : spansB;
        const std::optional<Identity> &minorityAnswer = minorityIsA ? answerA : answerB;
        const std::optional<Identity> &majorityAnswer = minorityIsA ? answerB : answerA;

        std::optional<std::pair<QString, float>> outcome;   // recoveredIdentity, distance
        if (isNear(minorityAnswer) && majorityAnswer && majorityAnswer->first != minorityAnswer->first)
            outcome = *minorityAnswer;
        else if (isNear(minorityAnswer) && !majorityAnswer && policy.mirrored && oneSidedMinApart <= apart)
            outcome = *minorityAnswer;
        else if (!minorityAnswer && isNear(majorityAnswer) && policy.oneSided && oneSidedMinApart <= apart)
            outcome = std::pair<QString, float>(QString(), std::numeric_limits<float>::infinity());
        if (!outcome)
            continue;

        counter += 1;
        const QString recovered = parent + QLatin1Char('#') + QString::number(counter);
        for (qsizetype index : minority)
            labels[index] = recovered;
        touched.insert(parent);
        touched.insert(recovered);
        splits.append({parent, recovered, outcome->first, qint64(minority.size()), outcome->second, apart});
    }
    return touched;
}

Result resplit(const QList<Span> &spans, const QMap<QString, QList<float>> &centroids, const Policy &policy,
               const IdentityProbe &identify)
{
    QList<QString> labels;
    labels.reserve(spans.size());
    for (const Span &span : spans)
        labels.append(span.canonical);
    qint64 counter = 0;
    QList<Split> splits;
    std::optional<QSet<QString>> only;
    const qint64 passes = std::max<qint64>(policy.maxDepth, 1);
    for (qint64 pass = 0; pass < passes; ++pass) {
        const QSet<QString> touched = splitPass(only, spans, labels, identify, policy, counter, splits);
        if (touched.isEmpty())
            break;
        only = touched;
    }
    if (splits.isEmpty())
        return {labels, centroids, {}};

    QSet<QString> changed;
    for (const Split &split : std::as_const(splits)) {
        changed.insert(split.from);
        changed.insert(split.recovered);
    }
    QMap<QString, QList<float>> updated = centroids;
    for (const QString &label : std::as_const(changed)) {
        QList<QList<float>> embeddings;
        for (qsizetype i = 0; i < spans.size(); ++i)
            if (labels[i] == label && !spans[i].embedding.isEmpty())
                embeddings.append(spans[i].embedding);
        updated.insert(label, centroid(embeddings));
    }
    return {labels, updated, splits};
}

} // namespace sayloom::ClusterResplit

#pragma once

#include "recognition/VoiceEmbedding.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace sayloom {

// How sure a recognition or a placement is: below 0.25 high, below 0.275 medium, else low.
enum class RecognitionConfidence { high, medium, low };
// How alike two voices are: below 0.25 very close, below 0.40 close, else somewhat.
enum class VoiceSimilarity { veryClose, close, somewhat };
// How far apart a set of voices lies: from 0.5 wide, from 0.4 moderate, else slight.
enum class VoiceSpread { wide, moderate, slight };

// The band of a cosine distance; a NaN distance falls into the last band.
RecognitionConfidence recognitionConfidence(float distance);
VoiceSimilarity voiceSimilarity(float distance);
VoiceSpread voiceSpread(float distance);

// Transcript lines that sound more like another speaker of their meeting than like their own, and
// for every line the other speakers it could belong to. `Key` is the speaker's key (hashable).
namespace AttributionAudit {

// Speakers with fewer lines get no centroid.
inline constexpr int minimumLines = 3;
inline constexpr float doubtMargin = 0.05f;

template <class Key>
struct Sample {
    QUuid id;  // the line
    Key speaker;
    QList<float> embedding;
};

template <class Key>
struct Doubt {
    QUuid utteranceID;
    Key suggested;           // the closer speaker
    float ownDistance = 0;   // to the line's own speaker, leaving the line out
    float suggestedDistance = 0;

    float gap() const { return ownDistance - suggestedDistance; }
    bool operator==(const Doubt &) const = default;
};

namespace detail {

// Line counts and embedding sums per speaker, at the dimension of the first line with an embedding;
// speakers in the order of their first line.
template <class Key>
struct Accumulation {
    qsizetype dimension = 0;
    QList<Key> speakers;
    QHash<Key, int> count;
    QHash<Key, QList<float>> sum;

    explicit Accumulation(const QList<Sample<Key>> &samples)
    {
        for (const Sample<Key> &sample : samples) {
            if (!sample.embedding.isEmpty()) {
                dimension = sample.embedding.size();
                break;
            }
        }
        if (dimension == 0)
            return;
        for (const Sample<Key> &sample : samples) {
            if (sample.embedding.size() != dimension)
                continue;
            auto total = sum.find(sample.speaker);
            if (total == sum.end()) {
                speakers.append(sample.speaker);
                total = sum.insert(sample.speaker, QList<float>(dimension, 0.0f));
            }
            for (qsizetype i = 0; i < dimension; ++i)
                (*total)[i] += sample.embedding[i];
            count[sample.speaker] += 1;
        }
    }

    bool usable(const Sample<Key> &sample) const
    {
        return dimension > 0 && sample.embedding.size() == dimension;
    }

    // Centroids of the speakers with enough lines, in first-line order.
    QList<std::pair<Key, QList<float>>> centroids(const QSet<Key> &excluded = {}) const
    {
        QList<std::pair<Key, QList<float>>> result;
        for (const Key &speaker : speakers) {
            const int lines = count.value(speaker);
            if (lines < minimumLines || excluded.contains(speaker))
                continue;
            QList<float> centroid = sum.value(speaker);
            for (float &value : centroid)
                value /= float(lines);
            result.append({speaker, centroid});
        }
        return result;
    }
};

} // namespace detail

template <class Key>
QList<Doubt<Key>> doubts(const QList<Sample<Key>> &samples)
{
    const detail::Accumulation<Key> accumulation(samples);
    const QList<std::pair<Key, QList<float>>> centroids = accumulation.centroids();
    QList<Doubt<Key>> result;
    for (const Sample<Key> &sample : samples) {
        if (!accumulation.usable(sample))
            continue;
        const int lines = accumulation.count.value(sample.speaker);
        if (lines < minimumLines)
            continue;
        // The own centroid without this line.
        QList<float> own = accumulation.sum.value(sample.speaker);
        for (qsizetype i = 0; i < own.size(); ++i)
            own[i] = (own[i] - sample.embedding[i]) / float(lines - 1);
        const float ownDistance = VoiceEmbedding::distance(sample.embedding, own);
        std::optional<std::pair<Key, float>> nearest;
        for (const auto &[speaker, centroid] : centroids) {
            if (speaker == sample.speaker)
                continue;
            const float distance = VoiceEmbedding::distance(sample.embedding, centroid);
            if (std::isfinite(distance) && (!nearest || distance < nearest->second))
                nearest = std::pair{speaker, distance};
        }
        if (nearest && ownDistance > nearest->second + doubtMargin)
            result.append(Doubt<Key>{sample.id, nearest->first, ownDistance, nearest->second});
    }
    return result;
}

// For every line with an embedding of the working dimension, at most `limit` other speakers with
// a centroid (not excluded), nearest first, equal distances by their first line.
template <class Key>
QHash<QUuid, QList<Key>> suggestions(const QList<Sample<Key>> &samples, const QSet<Key> &excluded, int limit)
{
    QHash<QUuid, QList<Key>> result;
    if (limit < 1)
        return result;
    const detail::Accumulation<Key> accumulation(samples);
    const QList<std::pair<Key, QList<float>>> centroids = accumulation.centroids(excluded);
    if (centroids.isEmpty())
        return result;
    QHash<Key, qsizetype> firstAppearance;
    for (qsizetype i = 0; i < samples.size(); ++i)
        firstAppearance.insert(samples[i].speaker, std::min(firstAppearance.value(samples[i].speaker, i), i));

    struct Ranked {
        Key speaker;
        float distance;
        qsizetype first;
    };
    for (const Sample<Key> &sample : samples) {
        if (!accumulation.usable(sample))
            continue;
        QList<Ranked> ranked;
        for (const auto &[speaker, centroid] : centroids) {
            if (speaker == sample.speaker)
                continue;
            ranked.append({speaker, VoiceEmbedding::distance(sample.embedding, centroid),
                           firstAppearance.value(speaker, std::numeric_limits<qsizetype>::max())});
        }
        // NaN distances sort last, so the order stays a strict weak order.
        std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
            const bool aNan = std::isnan(a.distance);
            const bool bNan = std::isnan(b.distance);
            if (aNan != bNan)
                return bNan;
            if (!aNan && a.distance != b.distance)
                return a.distance < b.distance;
            return a.first < b.first;
        });
        QList<Key> keys;
        for (qsizetype i = 0; i < ranked.size() && i < limit; ++i)
            keys.append(ranked[i].speaker);
        result.insert(sample.id, keys);
    }
    return result;
}

} // namespace AttributionAudit

} // namespace sayloom

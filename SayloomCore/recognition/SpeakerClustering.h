#pragma once

#include "recognition/RecognitionParameters.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom::SpeakerClustering {

// One diarized span: the diarizer's raw speaker id, seconds of speech and the span's embedding.
struct Span {
    QString speakerId;
    double duration = 0;
    QList<float> embedding;

    bool operator==(const Span &) const = default;
};

// The raw speakers of one meeting merged into voices.
struct Result {
    // A tiny cluster folded into the meeting's dominant speaker.
    struct Absorbed {
        QString host;          // the canonical id that took the cluster over
        double speech = 0;     // the absorbed cluster's seconds
        QStringList members;   // its raw ids, sorted
        bool operator==(const Absorbed &) const = default;
    };

    QMap<QString, QString> canonical;           // raw id -> canonical id (one of the raw ids)
    QMap<QString, QList<float>> centroid;       // canonical id -> duration-weighted centroid
    QMap<QString, QList<float>> rawCentroid;    // raw id -> centroid of its own spans
    QMap<QString, double> rawDuration;          // raw id -> seconds of its usable spans
    QMap<QString, Absorbed> absorbed{};         // absorbed canonical id -> what happened to it

    bool operator==(const Result &) const = default;

    QSet<QString> canonicalSpeakers() const;
    QSet<QString> absorbedMembers() const;
};

// Merges raw speakers whose centroids lie at most `threshold` apart (single linkage over raw
// centroids, pairs in id order); with `absorb`, tiny clusters then join the dominant speaker.
// Spans without speech or embedding are ignored.
Result cluster(const QList<Span> &spans, const std::optional<MicroAbsorb> &absorb, float threshold);

} // namespace sayloom::SpeakerClustering

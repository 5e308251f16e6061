#pragma once

#include "SharedDirectory.h"
#include "recognition/AttributionAudit.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace sayloom {

class Meeting;

// Directory names for the voices of a meeting that nobody has named: only a clearly nearest
// record, with enough speech, is proposed.
namespace SharedSuggestions {

inline constexpr double minimumSpeechSeconds = 30.0;
inline constexpr float threshold = 0.3f;
inline constexpr float margin = 0.03f;

struct Query {
    QUuid speakerID;
    QString currentName;
    QList<float> embedding;
    bool operator==(const Query &) const = default;
};

struct Suggestion {
    QUuid speakerID;
    QString currentName;
    QUuid recordID;
    QString name;
    QStringList otherNames;
    float distance = 0;
    RecognitionConfidence confidence = RecognitionConfidence::low;
    qint64 contributorCount = 0;
    bool operator==(const Suggestion &) const = default;
};

QList<Query> queries(const Meeting &meeting);
QList<Suggestion> match(const QList<Query> &queries, const QList<SharedDirectory::ResolvedRecord> &records,
                        float threshold, float margin);

} // namespace SharedSuggestions

} // namespace sayloom

#include "SharedSuggestions.h"

#include "foundation/UuidText.h"
#include "recognition/RecognitionHealthInputBuilder.h"
#include "recognition/SpeakerMatcher.h"
#include "records/Meeting.h"
#include "records/Speaker.h"
#include "records/Utterance.h"

#include <algorithm>
#include <limits>

namespace sayloom::SharedSuggestions {

QList<Query> queries(const Meeting &meeting)
{
    QHash<QUuid, QString> names;
    for (const Utterance &line : liveModels(meeting.utterances())) {
        const std::optional<Speaker> speaker = line.speaker();
        if (!speaker || speaker->isNamed() || speaker->isLocalUser())
            continue;
        names.insert(speaker->id(), line.speakerName());
    }
    if (names.isEmpty())
        return {};
    QList<Query> result;
    for (const RecognitionHealth::Query &figure : RecognitionHealthInputBuilder::queries(meeting)) {
        if (!names.contains(figure.speakerID) || !(figure.speechDuration >= minimumSpeechSeconds))
            continue;
        result.append({figure.speakerID, names.value(figure.speakerID), figure.centroid});
    }
    return result;
}

QList<Suggestion> match(const QList<Query> &queries, const QList<SharedDirectory::ResolvedRecord> &records,
                        float threshold, float margin)
{
    QList<const SharedDirectory::ResolvedRecord *> candidates;
    SpeakerMatcher::Gallery gallery;
    for (const SharedDirectory::ResolvedRecord &record : records) {
        if (record.prints.isEmpty() || record.aliases.isEmpty())
            continue;
        candidates.append(&record);
        QList<QList<float>> entry;
        for (const SharedDirectory::ResolvedPrint &print : record.prints)
            entry.append(print.embedding);
        gallery.append(entry);
    }
    if (candidates.isEmpty())
        return {};
    QList<Suggestion> suggestions;
    for (const Query &query : queries) {
        if (query.embedding.isEmpty())
            continue;
        const auto best = SpeakerMatcher::bestMatch(query.embedding, gallery, std::nullopt, std::nullopt, threshold,
                                                    margin, std::numeric_limits<float>::infinity());
        if (!best)
            continue;
        const SharedDirectory::ResolvedRecord &record = *candidates.at(best->first);
        QStringList others;
        for (qsizetype i = 1; i < record.aliases.size(); ++i)
            others.append(record.aliases.at(i).label);
        suggestions.append({query.speakerID, query.currentName, record.id, record.aliases.first().label, others,
                            best->second, recognitionConfidence(best->second), qint64(record.contributorIDs().size())});
    }
    std::stable_sort(suggestions.begin(), suggestions.end(), [](const Suggestion &x, const Suggestion &y) {
        if (x.distance != y.distance)
            return x.distance < y.distance;
        return uuidText(x.speakerID) < uuidText(y.speakerID);
    });
    return suggestions;
}

} // namespace sayloom::SharedSuggestions

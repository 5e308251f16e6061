#include "health/AttributionDoubts.h"

#include "recognition/AttributionAudit.h"
#include "records/Speaker.h"
#include "records/Utterance.h"

namespace sayloom::AttributionDoubts {

QHash<QUuid, QString> run(const QList<Utterance> &lines)
{
    QList<AttributionAudit::Sample<QUuid>> samples;
    for (const Utterance &line : lines) {
        const std::optional<Speaker> speaker = line.speaker();
        if (!speaker)
            continue;
        const std::optional<QList<float>> embedding = line.embeddingVector();
        if (!embedding || embedding->isEmpty())
            continue;
        samples.append({line.id(), speaker->id(), *embedding});
    }
    const QList<AttributionAudit::Doubt<QUuid>> doubts = AttributionAudit::doubts(samples);
    if (doubts.isEmpty())
        return {};
    QHash<QUuid, QString> names;
    for (const Utterance &line : lines) {
        if (const std::optional<Speaker> speaker = line.speaker())
            names.insert(speaker->id(), speaker->name());
    }
    QHash<QUuid, QString> result;
    for (const AttributionAudit::Doubt<QUuid> &doubt : doubts) {
        if (result.contains(doubt.utteranceID))
            continue;
        const auto name = names.constFind(doubt.suggested);
        if (name != names.cend())
            result.insert(doubt.utteranceID, *name);
    }
    return result;
}

} // namespace sayloom::AttributionDoubts

#include "records/Utterance.h"

#include "records/Meeting.h"
#include "recognition/VoiceEmbedding.h"

using namespace Qt::StringLiterals;

namespace sayloom {

const EntitySchema &Utterance::schemaMetadata()
{
    static const EntitySchema schema = EntitySchema::Builder(u"Utterance"_s)
                                           .attribute(Id, u"id"_s, PropertyType::Uuid)
                                           .attribute(Start, u"start"_s, PropertyType::Double)
                                           .attribute(End, u"end"_s, PropertyType::Double)
                                           .attribute(Text, u"text"_s, PropertyType::Text)
                                           .optional(CorrectedText, u"correctedText"_s, PropertyType::Text)
                                           .optional(RecognitionDistance, u"recognitionDistance"_s, PropertyType::Float)
                                           .optional(Embedding, u"embedding"_s, PropertyType::Bytes)
                                           .toOne(SpeakerRef, u"speaker"_s, &Speaker::schemaMetadata)
                                           .toOne(MeetingRef, u"meeting"_s, &Meeting::schemaMetadata)
                                           .build();
    return schema;
}

Utterance::Utterance(QUuid id, double start, double end, QString text, std::optional<QString> correctedText,
                     std::optional<Speaker> speaker, std::optional<float> recognitionDistance,
                     std::optional<QByteArray> embedding)
    : Record(schemaMetadata())
{
    initialize(Id, id);
    initialize(Start, start);
    initialize(End, end);
    initialize(Text, std::move(text));
    setCorrectedText(correctedText);
    setSpeaker(speaker);
    setRecognitionDistance(recognitionDistance);
    setEmbedding(embedding);
}

std::optional<Meeting> Utterance::meeting() const
{
    return getToOne<Meeting>(MeetingRef);
}

void Utterance::setMeeting(const std::optional<Meeting> &value)
{
    Record::setToOne(MeetingRef, value);
}

QString Utterance::displayText() const
{
    if (std::optional<QString> corrected = correctedText())
        return *corrected;
    return text();
}

QString Utterance::speakerName() const
{
    std::optional<Speaker> line = speaker();
    if (line && line->isLive())
        return line->name();
    return u"?"_s;
}

std::optional<QList<float>> Utterance::embeddingVector() const
{
    std::optional<QByteArray> bytes = embedding();
    if (!bytes || bytes->size() < 4)
        return std::nullopt;
    return VoiceEmbedding::vector(*bytes);
}

} // namespace sayloom

#pragma once

#include "records/Speaker.h"
#include "store/Record.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

class Meeting;

// One line of a meeting's transcript. `speaker` has no inverse (a speaker keeps no list of its
// lines), so a line may point at a speaker that has been deleted: the readers below treat it as
// no speaker. Times are seconds from the start of the meeting's audio.
class Utterance : public Record {
public:
    enum Property { Id, Start, End, Text, CorrectedText, RecognitionDistance, Embedding, SpeakerRef, MeetingRef };
    static const EntitySchema &schemaMetadata();

    // A new line in no context and in no meeting; set `meeting` afterwards.
    Utterance(QUuid id, double start, double end, QString text, std::optional<QString> correctedText = std::nullopt,
              std::optional<Speaker> speaker = std::nullopt, std::optional<float> recognitionDistance = std::nullopt,
              std::optional<QByteArray> embedding = std::nullopt);
    explicit Utterance(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}

    QUuid id() const { return get<QUuid>(Id); }
    void setId(const QUuid &value) { set(Id, value); }
    double start() const { return get<double>(Start); }
    void setStart(double value) { set(Start, value); }
    double end() const { return get<double>(End); }
    void setEnd(double value) { set(End, value); }
    QString text() const { return get<QString>(Text); }
    void setText(const QString &value) { set(Text, value); }
    std::optional<QString> correctedText() const { return get<std::optional<QString>>(CorrectedText); }
    void setCorrectedText(const std::optional<QString> &value) { set(CorrectedText, value); }
    std::optional<float> recognitionDistance() const { return get<std::optional<float>>(RecognitionDistance); }
    void setRecognitionDistance(const std::optional<float> &value) { set(RecognitionDistance, value); }
    // Raw little-endian 32-bit floats, no header (`VoiceEmbedding::data`).
    std::optional<QByteArray> embedding() const { return get<std::optional<QByteArray>>(Embedding); }
    void setEmbedding(const std::optional<QByteArray> &value) { set(Embedding, value); }
    std::optional<Speaker> speaker() const { return getToOne<Speaker>(SpeakerRef); }
    void setSpeaker(const std::optional<Speaker> &value) { Record::setToOne(SpeakerRef, value); }
    std::optional<Meeting> meeting() const;
    void setMeeting(const std::optional<Meeting> &value);

    // `correctedText` when present (even empty), else `text`.
    QString displayText() const;
    // The speaker's stored `name` (even empty) when the line has a live speaker, else "?".
    QString speakerName() const;
    // `embedding` as floats (trailing 1 to 3 bytes ignored); none when absent or under 4 bytes.
    std::optional<QList<float>> embeddingVector() const;
};

} // namespace sayloom

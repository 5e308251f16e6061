#pragma once

#include "health/RecognitionReview.h"
#include "recognition/AttributionAudit.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

class Speaker;
class Utterance;

// One voice of the meeting offered as a destination for lines.
struct ParticipantOption {
    QUuid id;
    QString name;   // display name
    bool operator==(const ParticipantOption &) const = default;
};

// One transcript line as a review card shows it.
struct ReviewLineModel {
    QUuid id;
    QString speakerName;   // display name, "—" without a speaker
    QString text;          // display text
    double start = 0;
    double end = 0;
    bool operator==(const ReviewLineModel &) const = default;
};

// One card of the recognition review deck.
struct ReviewCardModel {
    QUuid id;
    RecognitionReview::Kind kind = RecognitionReview::Kind::voiceMismatch;
    QUuid subjectID;
    QString subjectName;
    std::optional<QUuid> suggestedID;
    std::optional<QString> suggestedName;
    QList<ReviewLineModel> lines;
    QList<QUuid> subjectLineIDs;
    std::optional<RecognitionConfidence> subjectConfidence;
    std::optional<ReviewLineModel> referenceLine;
    QList<ParticipantOption> participants;
    int speechCount = 0;
};

// One opening of the deck.
struct ReviewSession {
    QUuid id;
    QList<ReviewCardModel> cards;
};

namespace ReviewDeck {

using LinesBySpeaker = QHash<QUuid, QList<Utterance>>;

// A speaker's facts for the review queue: its smallest line distance and its speech time.
RecognitionReview::SpeakerMeta makeSpeakerMeta(const Speaker &speaker, const LinesBySpeaker &linesBySpeaker);
// At most `limit` of the speaker's non-blank lines, longest first.
QList<ReviewLineModel> reviewLines(const QUuid &speakerID, int limit, const LinesBySpeaker &linesBySpeaker);
ReviewLineModel lineModel(const Utterance &line);
// The card for one queue item, or none when it cannot be shown (subject, suggestion or lines
// missing).
std::optional<ReviewCardModel> makeReviewCard(const RecognitionReview::Item &item, const QHash<QUuid, Speaker> &speakersByID,
                                              const QList<Speaker> &speakers, const LinesBySpeaker &linesBySpeaker,
                                              const QHash<QUuid, Utterance> &linesByID);

} // namespace ReviewDeck

} // namespace sayloom

#include "meetingheader/ReviewDeck.h"

#include "meetingheader/DerivedTextEditing.h"
#include "meetingheader/MeetingPageOrderings.h"
#include "records/Speaker.h"
#include "records/Utterance.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

bool isBlank(const Utterance &line)
{
    return trimmedText(line.displayText()).isEmpty();
}

} // namespace

RecognitionReview::SpeakerMeta ReviewDeck::makeSpeakerMeta(const Speaker &speaker, const LinesBySpeaker &linesBySpeaker)
{
    RecognitionReview::SpeakerMeta meta;
    meta.id = speaker.id();
    meta.isNamed = speaker.isNamed();
    meta.isLocalUser = speaker.isLocalUser();
    for (const Utterance &line : linesBySpeaker.value(speaker.id())) {
        meta.totalSpeech += std::max(0.0, line.end() - line.start());
        if (const std::optional<float> distance = line.recognitionDistance()) {
            if (!meta.recognitionDistance || *distance < *meta.recognitionDistance)
                meta.recognitionDistance = *distance;
        }
    }
    return meta;
}

ReviewLineModel ReviewDeck::lineModel(const Utterance &line)
{
    const std::optional<Speaker> speaker = line.speaker();
    return ReviewLineModel{line.id(), speaker && speaker->isLive() ? speaker->displayName() : u"—"_s, line.displayText(),
                           line.start(), line.end()};
}

QList<ReviewLineModel> ReviewDeck::reviewLines(const QUuid &speakerID, int limit, const LinesBySpeaker &linesBySpeaker)
{
    QList<Utterance> lines;
    for (const Utterance &line : linesBySpeaker.value(speakerID)) {
        if (!isBlank(line))
            lines.append(line);
    }
    MeetingPageOrderings::sortLinesByLength(lines);
    QList<ReviewLineModel> models;
    for (qsizetype i = 0; i < lines.size() && i < limit; ++i)
        models.append(lineModel(lines[i]));
    return models;
}

std::optional<ReviewCardModel> ReviewDeck::makeReviewCard(const RecognitionReview::Item &item,
                                                          const QHash<QUuid, Speaker> &speakersByID,
                                                          const QList<Speaker> &speakers,
                                                          const LinesBySpeaker &linesBySpeaker,
                                                          const QHash<QUuid, Utterance> &linesByID)
{
    const auto subject = speakersByID.constFind(item.subjectSpeakerID);
    if (subject == speakersByID.constEnd())
        return std::nullopt;
    ReviewCardModel card;
    card.id = QUuid::createUuid();
    card.kind = item.kind;
    card.subjectID = subject->id();
    card.subjectName = subject->displayName();
    for (const Speaker &speaker : speakers) {
        if (speaker.id() != card.subjectID)
            card.participants.append(ParticipantOption{speaker.id(), speaker.displayName()});
    }
    MeetingPageOrderings::sortOptionsByName(card.participants);
    const QList<Utterance> subjectLines = linesBySpeaker.value(card.subjectID);
    for (const Utterance &line : subjectLines)
        card.subjectLineIDs.append(line.id());

    switch (item.kind) {
    case RecognitionReview::Kind::voiceMismatch: {
        QList<Utterance> lines;
        for (const QUuid &id : item.utteranceIDs) {
            const auto found = linesByID.constFind(id);
            if (found != linesByID.constEnd())
                lines.append(*found);
        }
        if (lines.isEmpty() || !item.suggestedSpeakerID)
            return std::nullopt;
        const auto suggested = speakersByID.constFind(*item.suggestedSpeakerID);
        if (suggested == speakersByID.constEnd())
            return std::nullopt;
        MeetingPageOrderings::sortLinesByStart(lines);
        for (const Utterance &line : lines)
            card.lines.append(lineModel(line));
        card.suggestedID = suggested->id();
        card.suggestedName = suggested->displayName();
        const QList<ReviewLineModel> reference = reviewLines(suggested->id(), 1, linesBySpeaker);
        if (!reference.isEmpty())
            card.referenceLine = reference.first();
        card.speechCount = 0;
        break;
    }
    case RecognitionReview::Kind::shakyRecognition:
        card.lines = reviewLines(card.subjectID, 3, linesBySpeaker);
        if (card.lines.isEmpty())
            return std::nullopt;
        card.subjectConfidence = recognitionConfidence(item.score);
        card.speechCount = int(subjectLines.size());
        break;
    case RecognitionReview::Kind::unnamedCluster: {
        QList<Utterance> lines;
        for (const Utterance &line : subjectLines) {
            if (!isBlank(line))
                lines.append(line);
        }
        if (lines.isEmpty())
            return std::nullopt;
        MeetingPageOrderings::sortLinesByStart(lines);
        for (const Utterance &line : lines)
            card.lines.append(lineModel(line));
        card.speechCount = int(subjectLines.size());
        break;
    }
    }
    return card;
}

} // namespace sayloom

#pragma once

#include "ArchiveFixture.h"

#include "recognition/VoiceEmbedding.h"

#include <QUuid>

#include <optional>

namespace sayloom::testing {

// A line added to a live meeting; with `distance` it counts as attributed by voice matching.
inline Utterance addLine(Meeting &meeting, double start, double end, const std::optional<Speaker> &speaker,
                         const QList<float> &embedding = {}, std::optional<float> distance = std::nullopt,
                         const QString &text = QStringLiteral("реплика"))
{
    std::optional<QByteArray> bytes;
    if (!embedding.isEmpty())
        bytes = VoiceEmbedding::data(embedding);
    Utterance line(QUuid::createUuid(), start, end, text, std::nullopt, speaker, distance, bytes);
    line.setMeeting(meeting);
    return line;
}

// An unnamed voice already in the store.
inline Speaker addVoice(ArchiveFixture &archive, const QString &name = QStringLiteral("Собеседник"))
{
    Speaker voice(QUuid::createUuid(), name);
    archive.context().insert(voice);
    return voice;
}

} // namespace sayloom::testing

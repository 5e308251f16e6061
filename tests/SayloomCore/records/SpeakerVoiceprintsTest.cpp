#include "RecordsTestSupport.h"

#include "recognition/SpeakerStore.h"
#include "recognition/VoiceEmbedding.h"
#include "recognition/VoiceprintStore.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace sayloom;
using Vector = QList<float>;

namespace {

Vector axis(int i, int dimension = 8)
{
    Vector v(dimension, 0.0f);
    v[i % dimension] = 1.0f;
    return v;
}

Speaker newSpeaker()
{
    return Speaker(QUuid::createUuid(), u"Анна"_s, std::nullopt, std::nullopt, true);
}

} // namespace

TEST(SpeakerVoiceprints, LegacyEmbeddingReadsAsOnePrint)
{
    Speaker speaker = newSpeaker();
    speaker.setVoiceEmbedding(VoiceEmbedding::data(Vector(192, 0.5f)));   // 768 bytes
    QList<Voiceprint> prints = speaker.voiceprints();
    ASSERT_EQ(prints.size(), 1);
    EXPECT_EQ(prints.first().embedding.size(), 192);
    EXPECT_FALSE(prints.first().meetingID.has_value());
    EXPECT_EQ(speaker.voiceprintCount(), 1);
    EXPECT_FALSE(speaker.hasVoiceprint(QUuid::createUuid()));

    // Trailing bytes are ignored; under 4 bytes there is no print.
    speaker.setVoiceEmbedding(QByteArray::fromHex("0000803f0000"));
    EXPECT_EQ(speaker.voiceprintVectors(), (QList<Vector>{{1.0f}}));
    speaker.setVoiceEmbedding(QByteArray::fromHex("000080"));
    EXPECT_TRUE(speaker.voiceprints().isEmpty());
    EXPECT_EQ(speaker.voiceprintCount(), 0);

    // A damaged blob falls back to the legacy embedding.
    speaker.setVoiceEmbedding(VoiceEmbedding::data({2.0f, 3.0f}));
    speaker.setVoiceprintBlob(QByteArray::fromHex("ffffffff0200000005000000"));
    EXPECT_EQ(speaker.voiceprintVectors(), (QList<Vector>{{2.0f, 3.0f}}));
    EXPECT_EQ(speaker.voiceprintCount(), 1);
}

TEST(SpeakerVoiceprints, BlobHidesLegacyAndWritesKeepBothFields)
{
    Speaker speaker = newSpeaker();
    QUuid meeting = QUuid::createUuid();
    speaker.setVoiceEmbedding(VoiceEmbedding::data(Vector(4, 9.0f)));
    speaker.setVoiceprints({Voiceprint{axis(0), meeting}, Voiceprint{axis(1), std::nullopt}});
    EXPECT_EQ(speaker.voiceprintCount(), 2);
    EXPECT_EQ(speaker.voiceprints().size(), 2);
    EXPECT_EQ(speaker.voiceEmbedding(), VoiceEmbedding::data(axis(1)));   // the newest print
    EXPECT_TRUE(speaker.hasVoiceprint(meeting));

    // Both fields are announced, the blob first.
    QList<int> told;
    Observer observer([](const Record &, int) {}, [&](const Record &, int property) { told.append(property); });
    observer.track([&] {
        speaker.voiceprintBlob();
        speaker.voiceEmbedding();
    });
    speaker.setVoiceprints({});
    EXPECT_EQ(told, (QList<int>{Speaker::VoiceprintBlob, Speaker::VoiceEmbedding}));
    EXPECT_FALSE(speaker.voiceprintBlob().has_value());
    EXPECT_FALSE(speaker.voiceEmbedding().has_value());
    EXPECT_EQ(speaker.voiceprintCount(), 0);
}

TEST(SpeakerVoiceprints, AddKeepsTheNewestSixAndSkipsNearDuplicates)
{
    Speaker speaker = newSpeaker();
    QList<QUuid> meetings;
    for (int i = 0; i < 7; ++i) {
        meetings.append(QUuid::createUuid());
        speaker.addVoiceprint(axis(i), meetings.last());
    }
    QList<Voiceprint> prints = speaker.voiceprints();
    ASSERT_EQ(prints.size(), 6);
    EXPECT_EQ(prints.first().meetingID, meetings[1]);   // the oldest went
    EXPECT_EQ(prints.last().meetingID, meetings[6]);

    // Cosine distance 0.03 from an existing print of the same dimension: nothing changes.
    Vector near = axis(3);
    near[4] = float(std::sqrt(1.0 / (0.97 * 0.97) - 1.0));
    QByteArray before = *speaker.voiceprintBlob();
    speaker.addVoiceprint(near, QUuid::createUuid());
    EXPECT_EQ(speaker.voiceprintBlob(), before);
    // An empty vector writes nothing.
    speaker.addVoiceprint(Vector{}, QUuid::createUuid());
    EXPECT_EQ(speaker.voiceprintBlob(), before);

    // A fresh speaker's first print without a meeting.
    Speaker fresh = newSpeaker();
    fresh.addVoiceprint(Voiceprint{axis(0), std::nullopt});
    EXPECT_EQ(fresh.voiceprintCount(), 1);
}

TEST(SpeakerVoiceprints, SetReplacesTheMeetingsPrintAtTheNewestPosition)
{
    Speaker speaker = newSpeaker();
    QUuid a = QUuid::createUuid();
    QUuid b = QUuid::createUuid();
    speaker.setVoiceprint(axis(0), a);
    speaker.setVoiceprint(axis(1), b);
    speaker.setVoiceprint(axis(2), a);
    QList<Voiceprint> prints = speaker.voiceprints();
    ASSERT_EQ(prints.size(), 2);
    EXPECT_EQ(prints[0], (Voiceprint{axis(1), b}));
    EXPECT_EQ(prints[1], (Voiceprint{axis(2), a}));
    speaker.setVoiceprint(Vector{}, a);
    EXPECT_EQ(speaker.voiceprints(), prints);
}

TEST(SpeakerVoiceprints, RemoveByIndexAndByMeeting)
{
    Speaker speaker = newSpeaker();
    QUuid a = QUuid::createUuid();
    QUuid b = QUuid::createUuid();
    speaker.setVoiceprints({Voiceprint{axis(0), a}, Voiceprint{axis(1), b}, Voiceprint{axis(2), a}, Voiceprint{axis(3), std::nullopt}});

    speaker.removeVoiceprint(-1);
    speaker.removeVoiceprint(4);
    EXPECT_EQ(speaker.voiceprintCount(), 4);

    QByteArray blob = *speaker.voiceprintBlob();
    EXPECT_TRUE(speaker.removeVoiceprints(QUuid::createUuid()).isEmpty());
    EXPECT_EQ(speaker.voiceprintBlob(), blob);   // untouched

    QList<Voiceprint> removed = speaker.removeVoiceprints(a);
    EXPECT_EQ(removed, (QList<Voiceprint>{Voiceprint{axis(0), a}, Voiceprint{axis(2), a}}));
    EXPECT_EQ(speaker.voiceprints(), (QList<Voiceprint>{Voiceprint{axis(1), b}, Voiceprint{axis(3), std::nullopt}}));

    speaker.removeVoiceprint(0);
    speaker.removeVoiceprint(0);
    EXPECT_FALSE(speaker.voiceprintBlob().has_value());
    EXPECT_FALSE(speaker.voiceEmbedding().has_value());
}

TEST(SpeakerStoreWeightedEmbedding, SecondsWeightedMeanOverVoicedLines)
{
    auto line = [](double start, double end, std::optional<QByteArray> embedding) {
        return Utterance(QUuid::createUuid(), start, end, u"…"_s, std::nullopt, std::nullopt, std::nullopt, embedding);
    };
    QList<Utterance> lines = {
        line(0, 1, VoiceEmbedding::data({1, 0})),
        line(1, 4, VoiceEmbedding::data({0, 1})),
        line(4, 4, VoiceEmbedding::data({9, 9})),          // no length
        line(6, 5, VoiceEmbedding::data({9, 9})),          // negative length
        line(4, 8, std::nullopt),                         // no embedding
        line(4, 8, QByteArray("\x01\x02", 2)),            // under one float
    };
    std::optional<SpeakerStore::VoicedEmbedding> voiced = SpeakerStore::weightedEmbedding(lines);
    ASSERT_TRUE(voiced);
    EXPECT_DOUBLE_EQ(voiced->seconds, 4.0);
    ASSERT_EQ(voiced->embedding.size(), 2);
    EXPECT_FLOAT_EQ(voiced->embedding[0], 0.25f);
    EXPECT_FLOAT_EQ(voiced->embedding[1], 0.75f);

    // A longer vector adds over the common positions only; the first one fixes the length.
    voiced = SpeakerStore::weightedEmbedding({line(0, 2, VoiceEmbedding::data({1, 1})), line(2, 4, VoiceEmbedding::data({3, 3, 3}))});
    ASSERT_TRUE(voiced);
    EXPECT_EQ(voiced->embedding, (Vector{2, 2}));

    EXPECT_FALSE(SpeakerStore::weightedEmbedding({}).has_value());
    EXPECT_FALSE(SpeakerStore::weightedEmbedding({line(0, 0, VoiceEmbedding::data({1}))}).has_value());
}

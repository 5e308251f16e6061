#include "recognition/VoiceEmbedding.h"
#include "recognition/VoiceprintStore.h"

#include "TestSupport.h"
#include "RecognitionFixtures.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sayloom;
using Vector = QList<float>;
using sayloom::testing::angleForDistance;
using sayloom::testing::direction;

namespace {

const QUuid fixtureMeeting = QUuid(QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));

QByteArray fixture(const QString &name)
{
    QFile file(sayloom::testing::testDataPath(QStringLiteral("recognition/") + name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray ints(std::initializer_list<qint32> values)
{
    QByteArray bytes;
    for (qint32 value : values) {
        char raw[4];
        qToLittleEndian(value, raw);
        bytes.append(raw, 4);
    }
    return bytes;
}

Voiceprint print(Vector embedding, std::optional<QUuid> meeting = std::nullopt)
{
    return Voiceprint{std::move(embedding), meeting};
}

} // namespace

TEST(VoiceprintStore, GoldenMarkedForm)
{
    QByteArray golden = fixture(QStringLiteral("voiceprints-marked.bin"));
    ASSERT_EQ(golden.size(), 72);
    const QList<Voiceprint> expected = {print({1.0f, -2.5f, 0.125f}, fixtureMeeting), print({0.5f, 0.25f, -1.0f})};
    EXPECT_EQ(VoiceprintStore::decode(golden), expected);
    EXPECT_EQ(VoiceprintStore::count(golden), 2);
    EXPECT_EQ(VoiceprintStore::encode(expected), golden);
}

TEST(VoiceprintStore, GoldenLegacyForm)
{
    QByteArray golden = fixture(QStringLiteral("voiceprints-legacy.bin"));
    ASSERT_EQ(golden.size(), 24);
    const QList<Voiceprint> expected = {print({1, 2}), print({3, 4})};
    EXPECT_EQ(VoiceprintStore::decode(golden), expected);
    EXPECT_EQ(VoiceprintStore::count(golden), 2);
    EXPECT_EQ(VoiceprintStore::encodeLegacy({{1, 2}, {3, 4}}), golden);
    EXPECT_EQ(VoiceprintStore::decodeVectors(golden), (QList<Vector>{{1, 2}, {3, 4}}));
}

TEST(VoiceprintStore, DamagedDataDecodesToNothing)
{
    QByteArray marked = ints({-1, 2, 2, 4}) + QByteArray(2 * (16 + 16), '\x01');   // 80 bytes
    ASSERT_EQ(marked.size(), 80);
    struct Case {
        const char *name;
        std::optional<QByteArray> data;
        int expectedCount;
    };
    const Case cases[] = {
        {"absent", std::nullopt, 0},
        {"empty", QByteArray(), 0},
        {"seven bytes", QByteArray(7, '\0'), 0},
        {"marked, header cut", ints({-1, 2, 1}), 0},
        {"marked, exact", marked, 2},
        {"marked, one byte short", marked.left(79), 0},
        {"marked, one byte extra", marked + QByteArray(1, '\0'), 2},
        {"marked, count 0", ints({-1, 2, 0, 4}), 0},
        {"marked, negative dimension", ints({-1, 2, 1, -4}) + QByteArray(64, '\0'), 0},
        {"marked, version 7", ints({-1, 7, 1, 1}) + QByteArray(20, '\0'), 1},
        {"marked, size overflows", ints({-1, 2, 0x7fffffff, 0x7fffffff}) + QByteArray(64, '\0'), 0},
        {"marked, huge count", ints({-1, 2, 0x7fffffff, 1}) + QByteArray(40, '\0'), 0},
        {"legacy, promises more", ints({3, 4}) + QByteArray(44, '\0'), 0},
        {"legacy, size overflows", ints({0x7fffffff, 0x7fffffff}) + QByteArray(64, '\0'), 0},
        {"legacy, zero dimension", ints({2, 0}), 0},
        {"legacy, negative count", ints({-2, 3}) + QByteArray(64, '\0'), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<Voiceprint> decoded = VoiceprintStore::decode(c.data);
        EXPECT_EQ(decoded.size(), c.expectedCount);
        EXPECT_EQ(VoiceprintStore::count(c.data), c.expectedCount);
    }
}

TEST(VoiceprintStore, ZeroMeetingIdReadsAsNone)
{
    QUuid nil;
    std::optional<QByteArray> bytes = VoiceprintStore::encode({print({1, 2}, nil), print({3, 4})});
    ASSERT_TRUE(bytes);
    for (const Voiceprint &decoded : VoiceprintStore::decode(bytes))
        EXPECT_FALSE(decoded.meetingID.has_value());
}

TEST(VoiceprintStore, EncodeKeepsTheFirstDimension)
{
    QUuid meeting = QUuid::createUuid();
    Vector wide(256, 0.5f);
    Vector narrow(192, 0.25f);
    std::optional<QByteArray> bytes = VoiceprintStore::encode({print({}), print(narrow, meeting), print(wide)});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(VoiceprintStore::count(bytes), 1);
    EXPECT_EQ(VoiceprintStore::decode(bytes), (QList<Voiceprint>{print(narrow, meeting)}));
    EXPECT_FALSE(VoiceprintStore::encode({}).has_value());
    EXPECT_FALSE(VoiceprintStore::encode({print({}), print({})}).has_value());
    EXPECT_FALSE(VoiceprintStore::encodeLegacy({{}}).has_value());
}

TEST(VoiceprintStore, AddingKeepsOnePrintPerMeetingAndTheNewestSix)
{
    QList<QUuid> meetings;
    QList<Voiceprint> list;
    for (int i = 0; i < 6; ++i) {
        meetings.append(QUuid::createUuid());
        list = VoiceprintStore::adding(print(direction(i), meetings.last()), list, 6);
    }
    ASSERT_EQ(list.size(), 6);

    // The same meeting again: the old print leaves its place, the new one goes to the end.
    QList<Voiceprint> replaced = VoiceprintStore::adding(print({9, 9, 9, 9}, meetings[2]), list, 6);
    ASSERT_EQ(replaced.size(), 6);
    EXPECT_EQ(replaced.last(), print({9, 9, 9, 9}, meetings[2]));
    EXPECT_EQ(replaced[2].meetingID, meetings[3]);

    // A seventh meeting drops the oldest.
    QList<Voiceprint> seventh = VoiceprintStore::adding(print({1, 1, 1, 1}, QUuid::createUuid()), list, 6);
    ASSERT_EQ(seventh.size(), 6);
    EXPECT_EQ(seventh.first().meetingID, meetings[1]);

    // Without a meeting or without a vector nothing changes; prints without a meeting stay.
    EXPECT_EQ(VoiceprintStore::adding(print({1, 2, 3, 4}), list, 6), list);
    EXPECT_EQ(VoiceprintStore::adding(print({}, QUuid::createUuid()), list, 6), list);
    QList<Voiceprint> legacy = {print({1, 0, 0, 0})};
    EXPECT_EQ(VoiceprintStore::adding(print({0, 1, 0, 0}, meetings[0]), legacy, 6).size(), 2);
}

TEST(VoiceprintStore, MergingSkipsNearDuplicates)
{
    QList<Voiceprint> six;
    for (int i = 0; i < 6; ++i)
        six.append(print(direction(0.5 + i * 0.3), QUuid::createUuid()));
    six[0] = print(direction(0), QUuid::createUuid());

    struct Case {
        const char *name;
        double distanceFromFirst;
        bool appended;
    };
    const Case cases[] = {
        {"0.03", 0.03, false},
        {"0.049", 0.049, false},
        {"0.06", 0.06, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Voiceprint candidate = print(direction(angleForDistance(c.distanceFromFirst)), QUuid::createUuid());
        QList<Voiceprint> merged = VoiceprintStore::merging(candidate, six, 6);
        ASSERT_EQ(merged.size(), 6);
        if (c.appended) {
            EXPECT_EQ(merged.last(), candidate);
            EXPECT_EQ(merged.first(), six[1]);   // the oldest went
        } else {
            EXPECT_EQ(merged, six);
        }
    }
    // A print of another dimension never counts as a duplicate; an empty vector changes nothing.
    QList<Voiceprint> other = VoiceprintStore::merging(print(direction(0, 3)), {print(direction(0, 4))}, 6);
    EXPECT_EQ(other.size(), 2);
    EXPECT_EQ(VoiceprintStore::merging(print({}), six, 2), six);
    // A zero vector has no distance to anything, so it is appended.
    EXPECT_EQ(VoiceprintStore::merging(print({0, 0, 0, 0}), {print({0, 0, 0, 0})}, 6).size(), 2);
    // The same rule over bare vectors.
    EXPECT_EQ(VoiceprintStore::mergingEmbedding(direction(0.01), {direction(0)}, 6).size(), 1);
    EXPECT_EQ(VoiceprintStore::mergingEmbedding(direction(1.0), {direction(0)}, 1), (QList<Vector>{direction(1.0)}));
}

TEST(VoiceEmbedding, DistanceAndRawBytes)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    EXPECT_NEAR(VoiceEmbedding::distance({1, 2, 3}, {1, 2, 3}), 0.0f, 1e-6f);
    EXPECT_NEAR(VoiceEmbedding::distance({1, 2, 3}, {-1, -2, -3}), 2.0f, 1e-6f);
    EXPECT_EQ(VoiceEmbedding::distance({1, 2}, {1, 2, 3}), infinity);
    EXPECT_EQ(VoiceEmbedding::distance({}, {}), infinity);
    EXPECT_EQ(VoiceEmbedding::distance({0, 0}, {1, 2}), infinity);

    EXPECT_EQ(VoiceEmbedding::data({1.0f}), QByteArray::fromHex("0000803f"));
    EXPECT_EQ(VoiceEmbedding::data({}), QByteArray());
    EXPECT_EQ(VoiceEmbedding::vector(QByteArray::fromHex("0000803f000000c0ff")), (Vector{1.0f, -2.0f}));
    EXPECT_TRUE(VoiceEmbedding::vector(QByteArray::fromHex("0000")).isEmpty());
}

TEST(VoiceEmbedding, MeanSkipsOtherDimensions)
{
    EXPECT_EQ(VoiceEmbedding::mean({{1, 2}, {3, 4, 5}, {3, 6}}, 2), (Vector{2, 4}));
    EXPECT_EQ(VoiceEmbedding::mean({{1, 2}, {3, 6}}, 3), std::nullopt);
    EXPECT_EQ(VoiceEmbedding::mean({}, 2), std::nullopt);
    // Summed in 32-bit floats in list order, then divided: 1e8 + 1 - 1e8 is 0 in single precision.
    EXPECT_EQ(VoiceEmbedding::mean({{1e8f}, {1.0f}, {-1e8f}}, 1), (Vector{0.0f}));
}

TEST(VoiceEmbedding, CenterCountsEveryPrintOnce)
{
    // Two prints in the first set, one in the second: the centre is the mean of the three prints,
    // not the mean of the two set means.
    const QList<QList<Vector>> sets{{{0, 0}, {3, 0}}, {{0, 3}, {9, 9, 9}}};
    EXPECT_EQ(VoiceEmbedding::center(sets, 2), (Vector{1, 1}));
    EXPECT_EQ(VoiceEmbedding::center(sets, 3), (Vector{9, 9, 9}));
    EXPECT_EQ(VoiceEmbedding::center(sets, 4), std::nullopt);
}

TEST(VoiceEmbedding, CenteredDistance)
{
    const Vector center{1, 1, 0};
    // (query - centre) = (1, 0, 0); (mean - centre) = (0, 1, 0): orthogonal.
    const std::optional<float> orthogonal = VoiceEmbedding::centeredDistance({2, 1, 0}, {{1, 3, 0}, {1, 1, 0}}, center);
    ASSERT_TRUE(orthogonal.has_value());
    EXPECT_FLOAT_EQ(*orthogonal, 1.0f);
    // Opposite sides of the centre.
    EXPECT_FLOAT_EQ(*VoiceEmbedding::centeredDistance({2, 1, 0}, {{0, 1, 0}}, center), 2.0f);

    struct Case {
        const char *name;
        Vector query;
        QList<Vector> prints;
        Vector center;
    };
    const Case absent[] = {
        {"query equal to the centre", center, {{1, 3, 0}}, center},
        {"mean equal to the centre", {2, 1, 0}, {{1, 1, 0}}, center},
        {"centre of another dimension", {2, 1, 0}, {{1, 3, 0}}, {1, 1}},
        {"no print of the query's dimension", {2, 1, 0}, {{1, 3}}, center},
        {"empty query and centre", {}, {{}}, {}},
        {"centred norm at 1e-12", {1.000001f, 1, 0}, {{1, 3, 0}}, center},
    };
    for (const Case &c : absent) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VoiceEmbedding::centeredDistance(c.query, c.prints, c.center), std::nullopt);
    }
}

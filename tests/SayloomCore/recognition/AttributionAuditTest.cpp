#include "recognition/AttributionAudit.h"

#include "RecognitionFixtures.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sayloom;
using namespace Qt::StringLiterals;
using sayloom::testing::angleForDistance;
using sayloom::testing::axisVector;
using sayloom::testing::numberedUuid;
using sayloom::testing::direction;
using Vector = QList<float>;
using Sample = AttributionAudit::Sample<QString>;

namespace {

// Speaker A: a line at `own` from the other two lines of A (both on the first axis); speaker B:
// three lines at `other` from that line, on the far side of it.
QList<Sample> meeting(double own, double other)
{
    const double lineAngle = angleForDistance(own);
    const Vector bVoice = direction(lineAngle + angleForDistance(other));
    return {
        {numberedUuid(1), u"A"_s, direction(lineAngle)}, {numberedUuid(2), u"A"_s, direction(0)}, {numberedUuid(3), u"A"_s, direction(0)},
        {numberedUuid(4), u"B"_s, bVoice},               {numberedUuid(5), u"B"_s, bVoice},      {numberedUuid(6), u"B"_s, bVoice},
    };
}

} // namespace

TEST(AttributionAudit, DoubtsAgainstTheLeaveOneOutCentroid)
{
    const QList<AttributionAudit::Doubt<QString>> doubts = AttributionAudit::doubts(meeting(0.40, 0.34));
    ASSERT_EQ(doubts.size(), 1);
    EXPECT_EQ(doubts[0].utteranceID, numberedUuid(1));
    EXPECT_EQ(doubts[0].suggested, u"B"_s);
    EXPECT_NEAR(doubts[0].ownDistance, 0.40f, 1e-5f);
    EXPECT_NEAR(doubts[0].suggestedDistance, 0.34f, 1e-5f);
    EXPECT_NEAR(doubts[0].gap(), 0.06f, 1e-5f);

    // 0.40 is not above 0.36 + 0.05.
    EXPECT_TRUE(AttributionAudit::doubts(meeting(0.40, 0.36)).isEmpty());

    // One speaker only: nothing to compare with.
    QList<Sample> alone = meeting(0.40, 0.34).mid(0, 3);
    EXPECT_TRUE(AttributionAudit::doubts(alone).isEmpty());
    // Two lines of B: B has no centroid, so nobody is doubted and B's lines are not tested.
    QList<Sample> fewB = meeting(0.40, 0.34).mid(0, 5);
    EXPECT_TRUE(AttributionAudit::doubts(fewB).isEmpty());
    EXPECT_TRUE(AttributionAudit::doubts(QList<Sample>{}).isEmpty());
}

TEST(AttributionAudit, WorkingDimensionIsTheFirstEmbeddings)
{
    QList<Sample> samples = meeting(0.40, 0.34);
    // Lines without an embedding or of another dimension are left out: A keeps three lines.
    samples.prepend({numberedUuid(7), u"A"_s, {}});
    samples.append({numberedUuid(8), u"A"_s, {1, 0}});
    const QList<AttributionAudit::Doubt<QString>> doubts = AttributionAudit::doubts(samples);
    ASSERT_EQ(doubts.size(), 1);
    EXPECT_EQ(doubts[0].utteranceID, numberedUuid(1));
    EXPECT_FALSE(AttributionAudit::suggestions(samples, {}, 5).contains(numberedUuid(8)));
}

TEST(AttributionAudit, SuggestionsRankByDistanceThenFirstLine)
{
    // C and B are equally far from every line of A; B's first line comes earlier.
    const Vector a = axisVector(4, 0);
    const Vector b = axisVector(4, 1);
    const Vector c = axisVector(4, 2);
    QList<Sample> samples{{numberedUuid(1), u"B"_s, b}, {numberedUuid(2), u"C"_s, c}, {numberedUuid(3), u"A"_s, a}};
    for (int i = 0; i < 2; ++i) {
        samples.append({numberedUuid(10 + i), u"C"_s, c});
        samples.append({numberedUuid(20 + i), u"B"_s, b});
        samples.append({numberedUuid(30 + i), u"A"_s, a});
    }
    samples.append({numberedUuid(40), u"D"_s, a});   // a speaker with one line

    const QHash<QUuid, QList<QString>> all = AttributionAudit::suggestions(samples, {}, 5);
    EXPECT_EQ(all[numberedUuid(3)], (QList<QString>{u"B"_s, u"C"_s}));
    // D has no centroid but gets suggestions; A is nearest to it.
    EXPECT_EQ(all[numberedUuid(40)], (QList<QString>{u"A"_s, u"B"_s, u"C"_s}));
    // For B's line, C's first line (second in the list) comes before A's (third).
    EXPECT_EQ(all[numberedUuid(1)], (QList<QString>{u"C"_s, u"A"_s}));
    EXPECT_EQ(all.size(), samples.size());

    // An excluded speaker is never suggested, yet its lines receive suggestions.
    const QHash<QUuid, QList<QString>> withoutB = AttributionAudit::suggestions(samples, {u"B"_s}, 5);
    EXPECT_EQ(withoutB[numberedUuid(3)], QList<QString>{u"C"_s});
    EXPECT_EQ(withoutB[numberedUuid(1)], (QList<QString>{u"C"_s, u"A"_s}));

    EXPECT_EQ(AttributionAudit::suggestions(samples, {}, 1)[numberedUuid(40)], QList<QString>{u"A"_s});
    EXPECT_TRUE(AttributionAudit::suggestions(samples, {}, 0).isEmpty());
    EXPECT_TRUE(AttributionAudit::suggestions(samples, {u"A"_s, u"B"_s, u"C"_s}, 5).isEmpty());
}

TEST(AttributionAudit, Bands)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(recognitionConfidence(0.2499f), RecognitionConfidence::high);
    EXPECT_EQ(recognitionConfidence(0.25f), RecognitionConfidence::medium);
    EXPECT_EQ(recognitionConfidence(0.2749f), RecognitionConfidence::medium);
    EXPECT_EQ(recognitionConfidence(0.275f), RecognitionConfidence::low);
    EXPECT_EQ(recognitionConfidence(nan), RecognitionConfidence::low);

    EXPECT_EQ(voiceSimilarity(0.2499f), VoiceSimilarity::veryClose);
    EXPECT_EQ(voiceSimilarity(0.25f), VoiceSimilarity::close);
    EXPECT_EQ(voiceSimilarity(0.40f), VoiceSimilarity::somewhat);
    EXPECT_EQ(voiceSimilarity(nan), VoiceSimilarity::somewhat);

    EXPECT_EQ(voiceSpread(0.5f), VoiceSpread::wide);
    EXPECT_EQ(voiceSpread(0.4999f), VoiceSpread::moderate);
    EXPECT_EQ(voiceSpread(0.4f), VoiceSpread::moderate);
    EXPECT_EQ(voiceSpread(0.3999f), VoiceSpread::slight);
    EXPECT_EQ(voiceSpread(nan), VoiceSpread::slight);
}

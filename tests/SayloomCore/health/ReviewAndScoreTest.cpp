// The diarization score against a reference and the per-meeting review queue.

#include "TestSupport.h"

#include "health/RecognitionReview.h"
#include "health/SpeakerEval.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;
using namespace sayloom;
using sayloom::testing::fixedUuid;

// ---- SpeakerEval --------------------------------------------------------------------------------

TEST(SpeakerEval, TheWorkedExample)
{
    const SpeakerEval::Report report = SpeakerEval::evaluate({{0, 10, u"A"_s}, {10, 20, u"B"_s}}, {{0, 12, u"x"_s}, {12, 20, u"y"_s}}, 0.15);
    EXPECT_EQ(report.mapping, (QMap<QString, QString>{{u"x"_s, u"A"_s}, {u"y"_s, u"B"_s}}));
    EXPECT_DOUBLE_EQ(report.referenceSpeechTime, 20);
    EXPECT_DOUBLE_EQ(report.correctTime, 18);
    EXPECT_DOUBLE_EQ(report.confusionTime, 2);
    EXPECT_DOUBLE_EQ(report.missedTime, 0);
    EXPECT_DOUBLE_EQ(report.timeAccuracy(), 0.9);
    EXPECT_DOUBLE_EQ(report.der(), 0.1);
    ASSERT_EQ(report.confusion.size(), 2);
    EXPECT_EQ(report.confusion[0].refLabel, u"A"_s);
    EXPECT_DOUBLE_EQ(report.confusion[0].refTime, 10);
    EXPECT_EQ(report.confusion[0].byHyp, (QMap<QString, double>{{u"x"_s, 10}}));
    EXPECT_EQ(report.confusion[1].byHyp, (QMap<QString, double>{{u"x"_s, 2}, {u"y"_s, 8}}));
    EXPECT_EQ(report.splitCount, 1);
    EXPECT_EQ(report.mergeCount, 1);
    EXPECT_EQ(report.refSpeakerCount, 2);
    EXPECT_EQ(report.hypClusterCount, 2);
}

TEST(SpeakerEval, Cases)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        QList<SpeakerEval::Interval> reference;
        QList<SpeakerEval::Interval> hypothesis;
        double correct, confusion, missed, accuracy, der;
        int speakers, clusters, splits, merges;
        QMap<QString, QString> mapping;
    };
    const QList<Case> cases{
        {"split: x 0–6, y 6–10", {{0, 10, u"A"_s}}, {{0, 6, u"x"_s}, {6, 10, u"y"_s}}, 6, 4, 0, 0.6, 0.4, 1, 2, 1, 0, {{u"x"_s, u"A"_s}}},
        {"double cover", {{0, 10, u"A"_s}}, {{0, 10, u"x"_s}, {0, 10, u"y"_s}}, 10, 10, 0, 1, 1, 1, 2, 1, 0, {{u"x"_s, u"A"_s}}},
        {"empty reference", {{5, 5, u"A"_s}, {7, 3, u"B"_s}}, {{0, 10, u"x"_s}, {2, 4, u"x"_s}, {4, 6, u"y"_s}}, 0, 0, 0, 0, 0, 0, 2, 0, 0, {}},
        {"empty hypothesis", {{0, 4, u"A"_s}, {4, 6, u"B"_s}}, {}, 0, 0, 6, 0, 1, 2, 0, 0, 0, {}},
        {"touching intervals add nothing", {{0, 5, u"A"_s}}, {{5, 9, u"x"_s}}, 0, 0, 5, 0, 1, 1, 1, 0, 0, {}},
        {"equal overlap: the first cluster wins the speaker", {{0, 10, u"A"_s}}, {{0, 5, u"x"_s}, {5, 10, u"y"_s}}, 5, 5, 0, 0.5, 0.5, 1, 2, 1, 0,
         {{u"x"_s, u"A"_s}}},
        {"equal overlap: the first speaker wins the cluster", {{0, 5, u"A"_s}, {5, 10, u"B"_s}}, {{0, 10, u"x"_s}}, 5, 5, 0, 0.5, 0.5, 2, 1, 0, 1,
         {{u"x"_s, u"A"_s}}},
        {"two speakers at once under one cluster", {{0, 10, u"A"_s}, {0, 10, u"B"_s}}, {{0, 10, u"x"_s}}, 10, 10, 0, 0.5, 0.5, 2, 1, 0, 1,
         {{u"x"_s, u"A"_s}}},
        {"more clusters than speakers", {{0, 10, u"A"_s}}, {{0, 8, u"x"_s}, {8, 9, u"y"_s}, {9, 10, u"z"_s}}, 8, 2, 0, 0.8, 0.2, 1, 3, 0, 0,
         {{u"x"_s, u"A"_s}}},
        // B's uncovered speech and A's double cover cancel out in the missed time.
        {"a cluster never paired with a speaker it does not overlap", {{0, 10, u"A"_s}, {20, 30, u"B"_s}}, {{0, 10, u"x"_s}, {0, 10, u"y"_s}},
         10, 10, 0, 0.5, 0.5, 2, 2, 1, 0, {{u"x"_s, u"A"_s}}},
        {"infinite and NaN times are dropped", {{0, 10, u"A"_s}, {0, inf, u"C"_s}, {nan, 5, u"D"_s}}, {{0, 10, u"x"_s}, {-inf, 3, u"y"_s}},
         10, 0, 0, 1, 0, 1, 1, 0, 0, {{u"x"_s, u"A"_s}}},
    };
    for (const Case &c : cases) {
        const SpeakerEval::Report report = SpeakerEval::evaluate(c.reference, c.hypothesis, 0.15);
        EXPECT_DOUBLE_EQ(report.correctTime, c.correct) << c.name;
        EXPECT_DOUBLE_EQ(report.confusionTime, c.confusion) << c.name;
        EXPECT_DOUBLE_EQ(report.missedTime, c.missed) << c.name;
        EXPECT_DOUBLE_EQ(report.timeAccuracy(), c.accuracy) << c.name;
        EXPECT_DOUBLE_EQ(report.der(), c.der) << c.name;
        EXPECT_EQ(report.refSpeakerCount, c.speakers) << c.name;
        EXPECT_EQ(report.hypClusterCount, c.clusters) << c.name;
        EXPECT_EQ(report.splitCount, c.splits) << c.name;
        EXPECT_EQ(report.mergeCount, c.merges) << c.name;
        EXPECT_EQ(report.mapping, c.mapping) << c.name;
    }
}

TEST(SpeakerEval, RowsOfAnEmptyHypothesisAndTheAssignment)
{
    const SpeakerEval::Report report = SpeakerEval::evaluate({{0, 4, u"A"_s}, {4, 6, u"B"_s}, {6, 7, u"A"_s}}, {}, 0.15);
    ASSERT_EQ(report.confusion.size(), 2);
    EXPECT_EQ(report.confusion[0].refLabel, u"A"_s);
    EXPECT_DOUBLE_EQ(report.confusion[0].refTime, 0);
    EXPECT_TRUE(report.confusion[0].byHyp.isEmpty());
    EXPECT_EQ(report.confusion[1].refLabel, u"B"_s);

    EXPECT_TRUE(SpeakerEval::hungarian({}).isEmpty());
    EXPECT_EQ(SpeakerEval::hungarian({{4, 1, 3}, {2, 0, 5}, {3, 2, 2}}), (QList<int>{1, 0, 2}));
    EXPECT_EQ(SpeakerEval::hungarian({{0, 0}, {0, 0}}), (QList<int>{0, 1}));
}

// ---- RecognitionReview --------------------------------------------------------------------------

namespace {

using RecognitionReview::Doubt;
using RecognitionReview::Item;
using RecognitionReview::Kind;
using RecognitionReview::SpeakerMeta;

const QUuid owner = fixedUuid(1), anna = fixedUuid(2), boris = fixedUuid(3), voice4 = fixedUuid(4), voice5 = fixedUuid(5);

QUuid line(int n)
{
    return fixedUuid(100 + n);
}

SpeakerMeta named(const QUuid &id, std::optional<float> distance)
{
    return {id, true, false, distance, 10};
}

SpeakerMeta unnamed(const QUuid &id, double speech)
{
    return {id, false, false, std::nullopt, speech};
}

} // namespace

TEST(RecognitionReview, EmptyInputsAndTheOwner)
{
    EXPECT_TRUE(RecognitionReview::build({}, {}).isEmpty());
    const SpeakerMeta me{owner, false, true, 0.3f, 100};
    const QList<Item> items = RecognitionReview::build({{line(1), owner, anna, 0.2f}, {line(2), anna, owner, 0.2f}},
                                                       {me, named(anna, std::nullopt)});
    EXPECT_TRUE(items.isEmpty());
}

TEST(RecognitionReview, ShakyDistancesAndUnnamedSpeech)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *name;
        SpeakerMeta speaker;
        std::optional<Kind> expected;
    };
    const QList<Case> cases{
        {"0.25 is not shaky", named(anna, 0.25f), std::nullopt},
        {"0.4 is shaky", named(anna, 0.4f), Kind::shakyRecognition},
        {"0.41 is too far to be shaky", named(anna, 0.41f), std::nullopt},
        {"no distance", named(anna, std::nullopt), std::nullopt},
        {"NaN distance", named(anna, nan), std::nullopt},
        {"5.0 s of unnamed speech", unnamed(voice4, 5.0), Kind::unnamedCluster},
        {"4.99 s of unnamed speech", unnamed(voice4, 4.99), std::nullopt},
        {"NaN speech", unnamed(voice4, double(nan)), std::nullopt},
        {"the owner, unnamed and talkative", SpeakerMeta{owner, false, true, std::nullopt, 500}, std::nullopt},
    };
    for (const Case &c : cases) {
        const QList<Item> items = RecognitionReview::build({}, {c.speaker});
        if (!c.expected) {
            EXPECT_TRUE(items.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(items.size(), 1) << c.name;
        EXPECT_EQ(items.first().kind, *c.expected) << c.name;
        EXPECT_EQ(items.first().subjectSpeakerID, c.speaker.id) << c.name;
    }
}

TEST(RecognitionReview, MismatchesGroupByPairAndComeFirst)
{
    const QList<Doubt> doubts{
        {line(1), voice4, anna, -0.2f},
        {line(2), boris, anna, 0.01f},
        {line(3), voice4, anna, -0.1f},
        {line(4), boris, voice5, std::numeric_limits<float>::quiet_NaN()},
    };
    const QList<SpeakerMeta> speakers{named(boris, 0.3f), named(anna, 0.39f), unnamed(voice4, 8), unnamed(voice5, 12)};
    const QList<Item> items = RecognitionReview::build(doubts, speakers);
    ASSERT_EQ(items.size(), 6);
    // Mismatches: Борис→Анна 0.01 first; the other two score 0 (negative gaps, a NaN gap).
    EXPECT_EQ(items[0], (Item{Kind::voiceMismatch, boris, anna, {line(2)}, 0.01f}));
    EXPECT_EQ(items[1].kind, Kind::voiceMismatch);
    EXPECT_EQ(items[2].kind, Kind::voiceMismatch);
    QList<Item> zeroes{items[1], items[2]};
    std::sort(zeroes.begin(), zeroes.end(), [](const Item &a, const Item &b) { return a.utteranceIDs.size() > b.utteranceIDs.size(); });
    EXPECT_EQ(zeroes[0], (Item{Kind::voiceMismatch, voice4, anna, {line(1), line(3)}, 0.0f}));
    EXPECT_EQ(zeroes[1], (Item{Kind::voiceMismatch, boris, voice5, {line(4)}, 0.0f}));
    // Борис is covered by a mismatch: only Анна is shaky, after every mismatch.
    EXPECT_EQ(items[3], (Item{Kind::shakyRecognition, anna, std::nullopt, {}, 0.39f}));
    // The unnamed voice with a mismatch is listed again; more speech first.
    EXPECT_EQ(items[4], (Item{Kind::unnamedCluster, voice5, std::nullopt, {}, 12.0f}));
    EXPECT_EQ(items[5], (Item{Kind::unnamedCluster, voice4, std::nullopt, {}, 8.0f}));
}

TEST(RecognitionReview, EqualScoresKeepTheSpeakersOrder)
{
    const QList<Item> items = RecognitionReview::build(
        {}, {named(boris, 0.3f), named(anna, 0.3f), unnamed(voice5, 6), unnamed(voice4, 6)});
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].subjectSpeakerID, boris);
    EXPECT_EQ(items[1].subjectSpeakerID, anna);
    EXPECT_EQ(items[2].subjectSpeakerID, voice5);
    EXPECT_EQ(items[3].subjectSpeakerID, voice4);
}

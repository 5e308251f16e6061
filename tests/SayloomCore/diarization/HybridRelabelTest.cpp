#include "diarization/HybridRelabel.h"

#include <gtest/gtest.h>

using namespace sayloom;

namespace {

// Two well separated voices and one in between that sits nearer to voice B.
const QList<float> voiceA{1, 0, 0};
const QList<float> voiceB{0, 1, 0};
const QList<float> nearB{0.2f, 1, 0};

DiarizedSpan span(double start, double end, const QString &id, QList<float> embedding)
{
    return {start, end, id, std::move(embedding)};
}

// Online spans: A speaks [0, own) and [32, 32 + d) sounding like B; B speaks 40-60. Nemotron
// hears slot x over [0, own), slot y over [32, 32 + covered) and 40-60.
HybridRelabel::Result run(double d, double covered, double ownSeconds = 20)
{
    const QList<DiarizedSpan> spans{span(0, ownSeconds, u"A"_qs, voiceA), span(32, 32 + d, u"A"_qs, nearB),
                                    span(40, 60, u"B"_qs, voiceB)};
    const QList<DiarizedSpan> nemotron{span(0, ownSeconds, u"x"_qs, voiceA), span(32, 32 + covered, u"y"_qs, voiceB),
                                       span(40, 60, u"y"_qs, voiceB)};
    return HybridRelabel::relabel(spans, nemotron);
}

} // namespace

TEST(HybridRelabel, EmptyListsComeBackUnchanged)
{
    const QList<DiarizedSpan> spans{span(0, 1, u"A"_qs, voiceA)};
    EXPECT_EQ(HybridRelabel::relabel(spans, {}), (HybridRelabel::Result{spans, 0, 0}));
    EXPECT_EQ(HybridRelabel::relabel({}, spans), (HybridRelabel::Result{{}, 0, 0}));
}

TEST(HybridRelabel, ASpanMovesOnlyWhenNemotronCoversEnoughOfIt)
{
    const auto moved = run(2.5, 1.5);  // 60 %
    EXPECT_EQ(moved.moved, 1);
    EXPECT_DOUBLE_EQ(moved.movedSeconds, 2.5);
    EXPECT_EQ(moved.spans[1].speakerId, u"B"_qs);
    EXPECT_EQ(moved.spans[1].embedding, nearB);
    const auto kept = run(2.5, 1.475);  // 59 %
    EXPECT_EQ(kept.moved, 0);
    EXPECT_EQ(kept.spans[1].speakerId, u"A"_qs);
}

TEST(HybridRelabel, TheOwnSpeakerKeepsAtLeastOneSecond)
{
    EXPECT_EQ(run(0.5, 0.5, 1.0).moved, 1);  // 1.5 s in total, 1.0 s left
    EXPECT_EQ(run(0.6, 0.6, 0.9).moved, 0);  // 1.5 s in total, 0.9 s would be left
}

TEST(HybridRelabel, SpansWithoutAVoiceNeverMove)
{
    const QList<DiarizedSpan> spans{span(0, 20, u"A"_qs, voiceA), span(30, 32, u"A"_qs, {0, 0, 0}),
                                    span(32, 34, u"A"_qs, {}), span(40, 60, u"B"_qs, voiceB)};
    const QList<DiarizedSpan> nemotron{span(0, 20, u"x"_qs, voiceA), span(30, 34, u"y"_qs, voiceB),
                                       span(40, 60, u"y"_qs, voiceB)};
    EXPECT_EQ(HybridRelabel::relabel(spans, nemotron).moved, 0);
}

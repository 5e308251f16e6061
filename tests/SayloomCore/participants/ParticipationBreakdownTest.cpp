#include "participants/ParticipationBreakdown.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;

namespace {

using Input = ParticipationBreakdown::Input;

QUuid voice(int n)
{
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

Input unnamed(int n, std::int64_t words, std::int64_t replies = 1)
{
    return {voice(n), u"Голос %1"_s.arg(n), n, false, false, words, replies};
}

Input named(int n, std::int64_t words)
{
    return {voice(n), u"Имя %1"_s.arg(n), n, false, true, words, 1};
}

Input owner(int n, std::int64_t words)
{
    return {voice(n), u"Я"_s, n, true, true, words, 1};
}

QStringList names(const ParticipationBreakdown &b)
{
    QStringList out;
    for (const auto &s : b.segments)
        out << s.name;
    return out;
}

} // namespace

TEST(ParticipationBreakdown, WorthShowingNeedsTwoSegmentsAndThirtyWords)
{
    struct Case {
        const char *what;
        QList<Input> inputs;
        qsizetype segments;
        std::int64_t total;
        bool worth;
    };
    const QList<Case> cases = {
        {"no inputs", {}, 0, 0, false},
        {"only silent voices", {unnamed(1, 0), unnamed(2, 0)}, 0, 0, false},
        {"one talker", {unnamed(1, 500)}, 1, 500, false},
        {"29 words", {unnamed(1, 20), unnamed(2, 9)}, 2, 29, false},
        {"30 words", {unnamed(1, 21), unnamed(2, 9)}, 2, 30, true},
        {"silent voice dropped", {unnamed(1, 21), unnamed(2, 0), unnamed(3, 9)}, 2, 30, true},
    };
    for (const Case &c : cases) {
        const ParticipationBreakdown b(c.inputs);
        EXPECT_EQ(b.segments.size(), c.segments) << c.what;
        EXPECT_EQ(b.totalWords, c.total) << c.what;
        EXPECT_EQ(b.isWorthShowing(), c.worth) << c.what;
    }
}

TEST(ParticipationBreakdown, SegmentsFollowWordsAndRoundHalvesAwayFromZero)
{
    const ParticipationBreakdown b({unnamed(1, 1), unnamed(2, 7)});
    ASSERT_EQ(b.segments.size(), 2);
    EXPECT_EQ(b.segments[0].speakerID, voice(2));
    EXPECT_DOUBLE_EQ(b.segments[0].fraction, 0.875);
    EXPECT_EQ(b.segments[0].percent, 88);
    EXPECT_EQ(b.segments[1].percent, 13); // 12.5 rounds up; the percents need not add to 100
    EXPECT_EQ(b.segments[0].id(), u"00000000-0000-0000-0000-000000000002"_s);
}

TEST(ParticipationBreakdown, SmallVoicesFoldIntoOneOthersSegmentLast)
{
    // Nine voices (not a small meeting): the owner and the big talker stay, the named voice with
    // under 3 % folds with the unnamed ones.
    QList<Input> inputs = {unnamed(1, 1000), owner(2, 5), named(3, 4)};
    for (int n = 4; n <= 9; ++n)
        inputs << unnamed(n, 2, 3);
    const ParticipationBreakdown b(inputs);

    EXPECT_EQ(names(b), (QStringList{u"Голос 1"_s, u"Я"_s, u"прочие (7)"_s}));
    const auto &others = b.segments.last();
    EXPECT_TRUE(others.isOther);
    EXPECT_FALSE(others.speakerID.has_value());
    EXPECT_EQ(others.id(), u"__other__"_s);
    EXPECT_EQ(others.colorIndex, -1);
    EXPECT_EQ(others.foldedCount, 7);
    EXPECT_EQ(others.words, 4 + 6 * 2);
    EXPECT_EQ(others.replies, 1 + 6 * 3);
    EXPECT_FALSE(others.isLocalUser);
    EXPECT_EQ(b.totalWords, 1000 + 5 + 4 + 12);
    EXPECT_TRUE(b.segments[1].isLocalUser);
}

TEST(ParticipationBreakdown, NamedVoicesKeepTheirSegmentInSmallMeetings)
{
    const ParticipationBreakdown b({unnamed(1, 1000), named(2, 4), unnamed(3, 2), unnamed(4, 2)});
    EXPECT_EQ(names(b), (QStringList{u"Голос 1"_s, u"Имя 2"_s, u"прочие (2)"_s}));
}

TEST(ParticipationBreakdown, ALoneFoldedVoiceIsShownAfterItsEquals)
{
    // The unnamed voice comes first among the one-word voices in the caller's order, but it is the
    // only folded one, so it is appended and sorted again: after the owner with the same words.
    const ParticipationBreakdown b({unnamed(1, 1000), unnamed(2, 1), owner(3, 1)});
    EXPECT_EQ(names(b), (QStringList{u"Голос 1"_s, u"Я"_s, u"Голос 2"_s}));
    for (const auto &s : b.segments)
        EXPECT_FALSE(s.isOther);
}

TEST(ParticipationBreakdown, EqualWordsKeepTheCallersOrder)
{
    const ParticipationBreakdown b({unnamed(5, 10), unnamed(3, 10), unnamed(4, 20)});
    EXPECT_EQ(names(b), (QStringList{u"Голос 4"_s, u"Голос 5"_s, u"Голос 3"_s}));
}

TEST(ParticipationBreakdown, PercentsRoundOnTheirOwn)
{
    struct Case {
        const char *what;
        QList<Input> inputs;
        QList<std::int64_t> percents;
    };
    const QList<Case> cases = {
        {"1 of 200 is half a percent, rounded up", {owner(1, 1), unnamed(2, 199)}, {100, 1}},
        {"1 of 201 rounds down", {owner(1, 1), unnamed(2, 200)}, {100, 0}},
        {"three equal voices", {unnamed(1, 10), unnamed(2, 10), unnamed(3, 10)}, {33, 33, 33}},
    };
    for (const Case &c : cases) {
        QList<std::int64_t> percents;
        for (const auto &segment : ParticipationBreakdown(c.inputs).segments)
            percents.append(segment.percent);
        EXPECT_EQ(percents, c.percents) << c.what;
    }
}

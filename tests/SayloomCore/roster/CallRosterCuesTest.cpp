#include "roster/CallRoster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sayloom;
using namespace Qt::StringLiterals;

namespace {

using Interval = CallRoster::Interval;
using Cue = CallRoster::Cue;

BridgeTile tile(const QString &key, bool active, std::optional<QString> name = std::nullopt,
                std::optional<bool> local = std::nullopt, bool dominant = false)
{
    return BridgeTile{key, std::move(name), local, dominant, active};
}

QList<Interval> intervalsOf(const QList<Cue> &cues, double duration)
{
    const std::optional<CallRoster> roster = CallRoster::build(cues, u"ktalk"_s, u"ktalk-desktop/2026-11"_s, duration);
    return roster ? roster->intervals : QList<Interval>{};
}

} // namespace

TEST(CallRosterBuild, StretchesFromCues)
{
    struct Case {
        const char *name;
        QList<Cue> cues;
        double duration;
        QList<Interval> intervals;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"a stretch ends when the tile goes", {{0, {tile(u"a"_s, true)}}, {5, {tile(u"a"_s, true)}}, {8, {}}}, 10,
         {{u"a"_s, 0, 8, false, true}}},
        {"a change of marks ends one interval and begins the next",
         {{0, {tile(u"a"_s, true)}}, {4, {tile(u"a"_s, true, {}, {}, true)}}, {6, {tile(u"a"_s, false)}}}, 10,
         {{u"a"_s, 0, 4, false, true}, {u"a"_s, 4, 6, true, true}}},
        {"an open stretch ends with the recording", {{6, {tile(u"a"_s, true)}}}, 10, {{u"a"_s, 6, 10, false, true}}},
        {"speech after the end is no interval", {{12, {tile(u"a"_s, true)}}}, 10, {}},
        {"a negative start is raised to 0", {{-2, {tile(u"a"_s, true)}}, {3, {}}}, 10, {{u"a"_s, 0, 3, false, true}}},
        {"cues out of order are sorted; NaN offsets ignored",
         {{8, {}}, {nan, {tile(u"a"_s, true)}}, {2, {tile(u"a"_s, true)}}}, 10, {{u"a"_s, 2, 8, false, true}}},
        {"only NaN offsets", {{nan, {tile(u"a"_s, true)}}}, 10, {}},
        {"duration 0", {{0, {tile(u"a"_s, true)}}}, 0, {}},
        {"negative duration", {{0, {tile(u"a"_s, true)}}}, -1, {}},
        {"NaN duration", {{0, {tile(u"a"_s, true)}}}, nan, {}},
        {"tiles that never speak", {{0, {tile(u"a"_s, false)}}, {5, {tile(u"b"_s, false)}}}, 10, {}},
        {"sorted by start, then key",
         {{1, {tile(u"b"_s, true), tile(u"a"_s, true)}}, {2, {tile(u"b"_s, true)}}, {3, {}}}, 10,
         {{u"a"_s, 1, 2, false, true}, {u"b"_s, 1, 3, false, true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(intervalsOf(c.cues, c.duration), c.intervals);
    }
}

TEST(CallRosterBuild, ParticipantsKeepTheirLatestNameAndLocalFlag)
{
    const QList<Cue> cues{
        {0, {tile(u"a"_s, true, u"Иван"_s, true), tile(u"quiet"_s, false, u"Олег"_s)}},
        {1, {tile(u"a"_s, true, u""_s)}},
        {2, {tile(u"a"_s, true, u"Иван Примеров"_s)}},
        {3, {}},
    };
    const std::optional<CallRoster> roster = CallRoster::build(cues, u"ktalk"_s, std::nullopt, 10);
    ASSERT_TRUE(roster);
    EXPECT_EQ(roster->version, 1);
    EXPECT_EQ(roster->service, u"ktalk"_s);
    EXPECT_EQ(roster->variant, std::nullopt);
    const QList<CallRoster::Participant> expected{{u"a"_s, u"Иван Примеров"_s, true}, {u"quiet"_s, u"Олег"_s, std::nullopt}};
    EXPECT_EQ(roster->participants, expected);
}

TEST(CallRosterBuild, TextKeysFoldIntoTheOneMatchingParticipant)
{
    // «t:…» tiles are name-only; «сергей»'s name differs only in case and ё.
    const QList<Cue> cues{
        {0, {tile(u"s"_s, false, u"Пётр Сергеев"_s), tile(u"x"_s, false, u"Анна Петрова"_s),
             tile(u"y"_s, false, u"Anna Petrova"_s)}},
        {10, {tile(u"s"_s, true, u"Пётр Сергеев"_s)}},
        {15, {tile(u"s"_s, true, u"Пётр Сергеев"_s), tile(u"t:петр сергеев"_s, true, u"петр сергеев"_s)}},
        {20, {tile(u"t:петр сергеев"_s, true, u"петр сергеев"_s)}},
        {22, {tile(u"t:петр сергеев"_s, true, u"петр сергеев"_s), tile(u"t:Pyotr"_s, false, u"П. Сергеев"_s),
              tile(u"t:Анна"_s, true, u"Анна Петрова"_s)}},
        {25, {tile(u"t:Сергеев"_s, true, u"Сергеев Пётр"_s)}},
        {30, {}},
    };
    const std::optional<CallRoster> roster = CallRoster::build(cues, u"ktalk"_s, std::nullopt, 40);
    ASSERT_TRUE(roster);
    QStringList keys;
    for (const CallRoster::Participant &participant : roster->participants)
        keys.append(participant.key);
    // Folded participants leave; the ambiguous one (two stable matches) stays without intervals;
    // one that matches nobody stays as it is.
    EXPECT_EQ(keys, (QStringList{u"s"_s, u"x"_s, u"y"_s, u"t:Pyotr"_s, u"t:Анна"_s}));
    const QList<Interval> expected{
        {u"s"_s, 10, 20, false, true},
        {u"s"_s, 20, 25, false, true},   // moved from «t:петр сергеев» 15–25 outside s's own 10–20
        {u"s"_s, 25, 30, false, true},   // moved from «t:Сергеев» 25–30
    };
    EXPECT_EQ(roster->intervals, expected);
}

TEST(CallRosterBuild, MovedTimeIsCutAgainstActiveStretchesAndEarlierMoves)
{
    QList<CallRoster::Participant> participants{
        {u"s"_s, u"Иван Примеров"_s, std::nullopt},
        {u"t:a"_s, u"Иван Примеров"_s, std::nullopt},
        {u"t:b"_s, u"иван примеров"_s, std::nullopt},
        {u"d"_s, u"Олег Сидоров"_s, std::nullopt},
        {u"t:c"_s, u"Олег Сидоров"_s, std::nullopt},
    };
    QList<Interval> intervals{
        {u"s"_s, 10, 20, false, true},   {u"t:a"_s, 15, 25, false, true}, {u"t:b"_s, 22, 30, false, true},
        {u"d"_s, 10, 20, true, false},   {u"t:c"_s, 15, 25, false, true},
    };
    CallRoster::foldTextKeys(participants, intervals);
    EXPECT_EQ(participants.size(), 2);
    CallRoster::sortIntervals(intervals);
    const QList<Interval> expected{
        {u"d"_s, 10, 20, true, false}, {u"s"_s, 10, 20, false, true}, {u"d"_s, 15, 25, false, true},
        {u"s"_s, 20, 25, false, true}, {u"s"_s, 25, 30, false, true},
    };
    EXPECT_EQ(intervals, expected);
}

TEST(CallRosterSessions, Joining)
{
    using Joined = CallRoster::JoinedSessions::Joined;
    using Overlapping = CallRoster::JoinedSessions::Overlapping;
    const BridgeTile ivan = tile(u"k1"_s, true, u"Иван Примеров"_s);
    const BridgeTile me = tile(u"me"_s, true, u"Анна Петрова"_s, true);

    // Nothing shown.
    EXPECT_EQ(CallRoster::joinSessions({}, std::nullopt).value, CallRoster::JoinedSessions{CallRoster::JoinedSessions::None{}}.value);
    EXPECT_TRUE(std::holds_alternative<CallRoster::JoinedSessions::None>(
        CallRoster::joinSessions({{u"a"_s, {{0, {}}, {5, {}}}}}, std::nullopt).value));

    // One session with tiles, one without: the first, unchanged.
    const QList<Cue> first{{0, {ivan}}, {100, {}}};
    EXPECT_EQ(CallRoster::joinSessions({{u"b"_s, {{1, {}}}}, {u"a"_s, first}}, std::nullopt).value,
              (CallRoster::JoinedSessions{Joined{first, {u"a"_s}}}.value));

    // Sequential sessions: keys prefixed per session; a name unique in both keeps the first key.
    const QList<Cue> second{{120, {tile(u"k9"_s, true, u"Иван Примеров"_s), tile(u"k2"_s, true, u"Олег"_s)}}, {130, {}}};
    const auto chained = CallRoster::joinSessions({{u"z2"_s, second}, {u"z1"_s, first}}, std::nullopt);
    const auto *joined = std::get_if<Joined>(&chained.value);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->sessions, (QStringList{u"z1"_s, u"z2"_s}));
    ASSERT_EQ(joined->cues.size(), 4);
    EXPECT_EQ(joined->cues[0].tiles[0].key, u"s0:k1"_s);
    EXPECT_EQ(joined->cues[2].tiles[0].key, u"s0:k1"_s);
    EXPECT_EQ(joined->cues[2].tiles[1].key, u"s1:k2"_s);

    // The same with the second session starting on the first one's end cue: that cue goes.
    QList<Cue> touching = second;
    touching[0].offset = 100;
    const auto closeJoin = CallRoster::joinSessions({{u"z1"_s, first}, {u"z2"_s, touching}}, std::nullopt);
    const auto *close = std::get_if<Joined>(&closeJoin.value);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->cues.size(), 3);

    // A name carried by two keys in the first session is never linked.
    const QList<Cue> doubled{{0, {ivan, tile(u"k3"_s, true, u"Иван Примеров"_s)}}, {100, {}}};
    const auto unlinkedJoin = CallRoster::joinSessions({{u"z1"_s, doubled}, {u"z2"_s, second}}, std::nullopt);
    const auto *unlinked = std::get_if<Joined>(&unlinkedJoin.value);
    ASSERT_TRUE(unlinked);
    EXPECT_EQ(unlinked->cues[2].tiles[0].key, u"s1:k9"_s);

    // Overlapping sessions with several tiles each.
    const QList<Cue> busy{{0, {ivan, tile(u"k2"_s, true, u"Олег"_s)}}, {50, {ivan}}};
    const QList<Cue> busyToo{{10, {tile(u"q1"_s, true, u"Мария"_s), tile(u"q2"_s, true, u"Пётр"_s)}}};
    EXPECT_EQ(CallRoster::joinSessions({{u"a"_s, busy}, {u"b"_s, busyToo}}, std::nullopt).value,
              (CallRoster::JoinedSessions{Overlapping{2}}.value));

    // A lone session of the user's own tile is dropped: the other session, keys unchanged.
    const QList<Cue> own{{5, {me}}};
    EXPECT_EQ(CallRoster::joinSessions({{u"a"_s, busy}, {u"b"_s, own}}, std::nullopt).value,
              (CallRoster::JoinedSessions{Joined{busy, {u"a"_s}}}.value));

    // Every session discardable: none dropped, so they still overlap.
    EXPECT_EQ(CallRoster::joinSessions({{u"a"_s, own}, {u"b"_s, {{6, {tile(u"m2"_s, true, {}, true)}}}}}, std::nullopt).value,
              (CallRoster::JoinedSessions{Overlapping{2}}.value));

    // NaN first offsets cause no failure.
    const auto withNaN = CallRoster::joinSessions({{u"a"_s, {{std::nan(""), {ivan}}}}, {u"b"_s, busyToo}}, std::nullopt);
    EXPECT_TRUE(std::holds_alternative<Overlapping>(withNaN.value));
}

TEST(CallRosterSessions, DiscardingLoneTiles)
{
    CallRoster::SessionSummary full{{u"a"_s, u"b"_s}, {u"Иван Примеров"_s, u"Олег"_s}, false};
    CallRoster::SessionSummary strayDuplicate{{u"c"_s}, {u"Олег"_s}, false};
    CallRoster::SessionSummary owner{{u"d"_s}, {u"Анна Петрова"_s}, false};
    const QHash<QString, CallRoster::SessionSummary> summaries{{u"full"_s, full}, {u"stray"_s, strayDuplicate}, {u"owner"_s, owner}};
    // A full owner name: the owner's lone tile goes, the stray duplicate stays.
    EXPECT_EQ(CallRoster::discardedSessions(summaries, u"Anna Petrova"_s), QSet<QString>{u"owner"_s});
    // A one-word owner name or a placeholder is not used: lone tiles whose name a fuller session shows go.
    EXPECT_EQ(CallRoster::discardedSessions(summaries, u"Анна"_s), QSet<QString>{u"stray"_s});
    EXPECT_EQ(CallRoster::discardedSessions(summaries, u"Собеседник 2"_s), QSet<QString>{u"stray"_s});
    EXPECT_EQ(CallRoster::discardedSessions(summaries, std::nullopt), QSet<QString>{u"stray"_s});

    CallRoster::SessionSummary summary;
    summary.absorb({0, {tile(u"x"_s, false, u""_s, false)}});
    summary.absorb({1, {tile(u"x"_s, false, u"Иван"_s, true), tile(u"y"_s, false)}});
    EXPECT_EQ(summary, (CallRoster::SessionSummary{{u"x"_s, u"y"_s}, {u"Иван"_s}, true}));
}

TEST(CallRosterSessions, MergeTakesTheFirstPresentVariant)
{
    CallRoster plain;
    plain.service = u"ktalk"_s;
    plain.participants = {{u"a"_s, u"Иван"_s, std::nullopt}};
    plain.intervals = {{u"a"_s, 10, 20, false, true}};
    CallRoster tagged = plain;
    tagged.variant = u"ktalk-desktop/2026-11"_s;
    const std::optional<CallRoster> merged = CallRoster::merged({{std::nullopt, 0}, {plain, 0}, {tagged, 600}});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->variant, u"ktalk-desktop/2026-11"_s);
    EXPECT_EQ(merged->intervals.last(), (Interval{u"p2:a"_s, 610, 620, false, true}));
    EXPECT_EQ(merged->intervals.first().key, u"p1:a"_s);
}

#include "roster/CallRoster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace sayloom;

namespace {

CallRoster sampleRoster()
{
    CallRoster roster;
    roster.service = u"ktalk"_s;
    roster.variant = u"ktalk-desktop/2026-11"_s;
    roster.participants = {{u"a"_s, u"Анна Петрова"_s, false}, {u"b"_s, std::nullopt, std::nullopt}, {u"t:Я"_s, u"Я"_s, true}};
    roster.intervals = {{u"a"_s, 3, 12.5, true, false}, {u"b"_s, 14, 20, false, true}, {u"t:Я"_s, 21.25, 30, true, true}};
    return roster;
}

std::optional<CallRoster> decodeText(const char *json)
{
    return CallRoster::decode(QByteArray(json));
}

} // namespace

TEST(CallRosterStoredForm, WritesSortedCompactKeysWithEscapedSlashAndPlainCyrillic)
{
    const std::optional<QByteArray> bytes = sampleRoster().encoded();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(QString::fromUtf8(*bytes),
              uR"({"intervals":[{"active":false,"dominant":true,"end":12.5,"key":"a","start":3},)"
              uR"({"active":true,"dominant":false,"end":20,"key":"b","start":14},)"
              uR"({"active":true,"dominant":true,"end":30,"key":"t:Я","start":21.25}],)"
              uR"("participants":[{"key":"a","local":false,"name":"Анна Петрова"},{"key":"b"},{"key":"t:Я","local":true,"name":"Я"}],)"
              uR"("service":"ktalk","variant":"ktalk-desktop\/2026-11","version":1})"_s);
    EXPECT_EQ(CallRoster::decode(bytes), sampleRoster());
}

TEST(CallRosterStoredForm, NumbersReadBackExactly)
{
    CallRoster roster = sampleRoster();
    roster.intervals = {{u"a"_s, 0.1 + 0.2, 1e-7, false, true}, {u"b"_s, 123456.789012345, 1e21, true, false}};
    const std::optional<CallRoster> back = CallRoster::decode(roster.encoded());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->intervals, roster.intervals);
}

TEST(CallRosterStoredForm, NoVariantIsNotWrittenAndNullReadsAsAbsent)
{
    CallRoster roster = sampleRoster();
    roster.variant = std::nullopt;
    EXPECT_FALSE(roster.encoded()->contains("variant"));
    EXPECT_EQ(CallRoster::decode(roster.encoded()), roster);

    const auto read = decodeText(R"({"version":1,"service":"x","variant":null,"participants":[{"key":"k","name":null,"local":null}],"intervals":[],"extra":5})");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->variant);
    EXPECT_EQ(read->participants, (QList<CallRoster::Participant>{{u"k"_s, std::nullopt, std::nullopt}}));
}

TEST(CallRosterStoredForm, NonFiniteTimesCannotBeWritten)
{
    for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        CallRoster roster = sampleRoster();
        roster.intervals[1].end = bad;
        EXPECT_FALSE(roster.encoded());
        roster = sampleRoster();
        roster.intervals[0].start = -bad;
        EXPECT_FALSE(roster.encoded());
    }
}

TEST(CallRosterStoredForm, ReadingRefusesWhatIsNotARoster)
{
    const struct {
        const char *json;
        bool readable;
    } cases[] = {
        {R"({"version":1,"service":"s","participants":[],"intervals":[]})", true},
        {R"({"version":0,"service":"s","participants":[],"intervals":[]})", true},
        {R"({"version":-3,"service":"s","participants":[],"intervals":[]})", true},
        {R"({"version":2,"service":"s","participants":[],"intervals":[]})", false},
        {R"({"version":1.5,"service":"s","participants":[],"intervals":[]})", false},
        {R"({"version":"1","service":"s","participants":[],"intervals":[]})", false},
        {R"({"version":1,"participants":[],"intervals":[]})", false},
        {R"({"version":1,"service":"s","participants":[]})", false},
        {R"({"version":1,"service":"s","intervals":[]})", false},
        {R"({"version":1,"service":"s","participants":[],"intervals":null})", false},
        {R"({"version":1,"service":"s","participants":[],"intervals":[{"key":"a","start":1,"end":2,"dominant":1,"active":true}]})", false},
        {R"({"version":1,"service":"s","participants":[],"intervals":[{"key":"a","start":"1","end":2,"dominant":true,"active":true}]})", false},
        {R"({"version":1,"service":"s","participants":[],"intervals":[{"key":"a","start":1,"dominant":true,"active":true}]})", false},
        {R"({"version":1,"service":"s","participants":[{"name":"n"}],"intervals":[]})", false},
        {R"({"version":1,"service":"s","participants":[{"key":"k","local":0}],"intervals":[]})", false},
        {R"({"version":1,"service":"s","participants":[{"key":"k","name":5}],"intervals":[]})", false},
        {R"({"version":1,"service":"s","variant":7,"participants":[],"intervals":[]})", false},
        {R"([1,2])", false},
        {R"(not json)", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeText(c.json).has_value(), c.readable) << c.json;
    EXPECT_FALSE(CallRoster::decode(std::nullopt));
    EXPECT_EQ(decodeText(R"({"version":0,"service":"s","participants":[],"intervals":[]})")->version, 0);
}

TEST(CallRosterStoredForm, SlashReadEscapedOrNot)
{
    const auto plain = decodeText(R"({"version":1,"service":"a/b","participants":[],"intervals":[]})");
    const auto escaped = decodeText(R"({"version":1,"service":"a\/b","participants":[],"intervals":[]})");
    ASSERT_TRUE(plain && escaped);
    EXPECT_EQ(plain->service, u"a/b"_s);
    EXPECT_EQ(escaped->service, u"a/b"_s);
}

TEST(CallRoster, EqualityComparesTextByCanonicalEquivalence)
{
    CallRoster composed = sampleRoster();
    CallRoster decomposed = sampleRoster();
    composed.participants[1].name = u"Алёна"_s;
    decomposed.participants[1].name = u"Але\u0308на"_s;
    EXPECT_EQ(composed, decomposed);
    decomposed.participants[1].local = false;
    EXPECT_NE(composed, decomposed);
    CallRoster otherVariant = sampleRoster();
    otherVariant.variant = std::nullopt;
    EXPECT_NE(sampleRoster(), otherVariant);
}

TEST(CallRoster, SmallQueries)
{
    CallRoster roster = sampleRoster();
    roster.participants.append({u"a"_s, u"Второй"_s, std::nullopt});
    EXPECT_EQ(roster.participantForKey(u"a"_s)->name, u"Анна Петрова"_s);
    EXPECT_FALSE(roster.participantForKey(u"zz"_s));
    EXPECT_FALSE(roster.isEmpty());
    EXPECT_TRUE(CallRoster().isEmpty());
    EXPECT_EQ(roster.intervals[0].duration(), 9.5);
    EXPECT_EQ(CallRoster::currentVersion, 1);
    EXPECT_EQ(CallRoster::textKeyPrefix, u"t:"_s);
}

TEST(CallRoster, TextKeys)
{
    const struct {
        const char16_t *key;
        bool text;
    } cases[] = {
        {u"t:Анна", true},  {u"s0:t:Анна", true}, {u"s12:t:x", true}, {u"s1:abc", false}, {u"st:Анна", false},
        {u"p1:t:Анна", false}, {u"s:t:x", false}, {u"abc", false}, {u"t", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CallRoster::isTextKey(QString::fromUtf16(c.key)), c.text) << QString::fromUtf16(c.key).toStdString();
}

TEST(CallRosterJoin, PrefixesKeysShiftsTimesAndSorts)
{
    CallRoster first;
    first.service = u"ktalk"_s;
    first.variant = u"v1"_s;
    first.participants = {{u"a"_s, u"Анна"_s, std::nullopt}};
    first.intervals = {{u"a"_s, 5, 8, true, false}};
    CallRoster third;
    third.version = 0;
    third.service = u"other"_s;
    third.participants = {{u"b"_s, std::nullopt, true}};
    third.intervals = {{u"b"_s, 0, 2, false, true}, {u"b"_s, 10, 11, true, true}};

    const std::optional<CallRoster> joined = CallRoster::merged({{first, 0}, {std::nullopt, 600}, {third, 5}});
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->version, 1);
    EXPECT_EQ(joined->service, u"ktalk"_s);
    EXPECT_EQ(joined->variant, u"v1"_s);
    EXPECT_EQ(joined->participants,
              (QList<CallRoster::Participant>{{u"p0:a"_s, u"Анна"_s, std::nullopt}, {u"p2:b"_s, std::nullopt, true}}));
    EXPECT_EQ(joined->intervals, (QList<CallRoster::Interval>{{u"p0:a"_s, 5, 8, true, false},
                                                              {u"p2:b"_s, 5, 7, false, true},
                                                              {u"p2:b"_s, 15, 16, true, true}}));
    // Equal starts are ordered by key.
    EXPECT_EQ(joined->intervals[0].key, u"p0:a"_s);

    EXPECT_FALSE(CallRoster::merged({{std::nullopt, 0}, {std::nullopt, 3}}));
    CallRoster silent;
    silent.service = u"ktalk"_s;
    silent.participants = {{u"a"_s, std::nullopt, std::nullopt}};
    EXPECT_FALSE(CallRoster::merged({{silent, 0}}));
}

TEST(CallRosterCut, IntervalsAcrossThePointGoToBothSides)
{
    CallRoster roster = sampleRoster();   // a 3–12.5, b 14–20, t:Я 21.25–30
    const CallRoster::Halves halves = CallRoster::split(roster, 15);
    ASSERT_TRUE(halves.head && halves.tail);
    EXPECT_EQ(halves.head->intervals, (QList<CallRoster::Interval>{{u"a"_s, 3, 12.5, true, false}, {u"b"_s, 14, 15, false, true}}));
    EXPECT_EQ(halves.head->participants, (QList<CallRoster::Participant>{roster.participants[0], roster.participants[1]}));
    EXPECT_EQ(halves.tail->intervals, (QList<CallRoster::Interval>{{u"b"_s, 0, 5, false, true}, {u"t:Я"_s, 6.25, 15, true, true}}));
    EXPECT_EQ(halves.tail->participants, (QList<CallRoster::Participant>{roster.participants[1], roster.participants[2]}));
    EXPECT_EQ(halves.tail->service, roster.service);
    EXPECT_EQ(halves.tail->variant, roster.variant);
    EXPECT_EQ(halves.tail->version, 1);
}

TEST(CallRosterCut, EmptySidesAreNone)
{
    const CallRoster roster = sampleRoster();
    const CallRoster::Halves late = CallRoster::split(roster, 40);
    EXPECT_TRUE(late.head);
    EXPECT_FALSE(late.tail);
    EXPECT_EQ(late.head->intervals, roster.intervals);
    const CallRoster::Halves early = CallRoster::split(roster, 3);   // the first stretch starts at the point
    EXPECT_FALSE(early.head);
    ASSERT_TRUE(early.tail);
    EXPECT_EQ(early.tail->intervals.first(), (CallRoster::Interval{u"a"_s, 0, 9.5, true, false}));
    const CallRoster::Halves atEnd = CallRoster::split(roster, 12.5);   // touching the point only
    EXPECT_EQ(atEnd.head->intervals.last().key, u"a"_s);
    EXPECT_EQ(atEnd.tail->intervals.first().key, u"b"_s);
}

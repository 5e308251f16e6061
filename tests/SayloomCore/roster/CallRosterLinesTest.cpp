#include "roster/CallRosterHints.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sayloom;
using namespace sayloom::CallRosterHints;
using namespace Qt::StringLiterals;
using TalkHintJournal::TalkLineOutcome;

namespace {

using Interval = CallRoster::Interval;

QUuid id(int n)
{
    return QUuid::fromString(u"00000000-0000-0000-0000-%1"_s.arg(n, 12, 10, QChar(u'0')));
}

CallRoster rosterOf(QList<Interval> intervals)
{
    CallRoster roster;
    roster.service = u"ktalk"_s;
    roster.participants = {{u"x"_s, u"Тимур Ахметов"_s, std::nullopt},
                           {u"y"_s, u"Фёдор Ильин"_s, std::nullopt},
                           {u"me"_s, u"Анна Петрова"_s, true},
                           {u"anon"_s, std::nullopt, std::nullopt}};
    roster.intervals = std::move(intervals);
    return roster;
}

Interval active(const QString &key, double start, double end)
{
    return Interval{key, start, end, false, true};
}

std::optional<Talker> talkerOf(const CallRoster &roster, double start, double end, double minShare = lineMinShare)
{
    const TalkersByLine talkers = talkerByLine(roster, std::nullopt, {{id(1), start, end}}, lineMinSeconds, minShare);
    return talkers.contains(id(1)) ? std::optional(talkers.value(id(1))) : std::nullopt;
}

// A print at about `distance` from the line embedding (1, 0, 0, 0, 0).
QList<float> printAt(double distance)
{
    const double cosine = 1 - distance;
    return {float(cosine), float(std::sqrt(1 - cosine * cosine)), 0, 0, 0};
}

const QList<float> lineEmbedding{1, 0, 0, 0, 0};

} // namespace

TEST(CallRosterTalkers, ByLine)
{
    struct Case {
        const char *name;
        QList<Interval> intervals;
        double start;
        double end;
        double minShare;
        std::optional<Talker> talker;
    };
    const Case cases[] = {
        {"1.4 s is too short", {active(u"x"_s, 0, 100)}, 10, 11.4, 0.8, std::nullopt},
        {"1.5 s is considered", {active(u"x"_s, 0, 100)}, 10, 11.5, 0.8, Talker{u"Тимур Ахметов"_s, 1.0}},
        {"share exactly 0.8", {active(u"x"_s, 0.5, 3.0)}, 0, 2.5, 0.8, Talker{u"Тимур Ахметов"_s, 0.8}},
        {"two at once count for nobody", {active(u"x"_s, 0, 10), active(u"y"_s, 0, 10)}, 2, 6, 0.8, std::nullopt},
        {"the owner over the participant", {active(u"x"_s, 0, 10), active(u"me"_s, 3, 5)}, 2, 6, 0.8,
         Talker{u"Тимур Ахметов"_s, 1.0}},
        {"an unnamed tile over the participant", {active(u"x"_s, 0, 10), active(u"anon"_s, 3, 5)}, 2, 6, 0.8,
         Talker{u"Тимур Ахметов"_s, 1.0}},
        {"1.0 and 0.9 s in 2 s", {active(u"x"_s, 0, 1), active(u"y"_s, 1.1, 2)}, 0, 2, 0.8, std::nullopt},
        {"a tie goes to the smaller key", {active(u"y"_s, 1, 2), active(u"x"_s, 0, 1)}, 0, 2, 0.5,
         Talker{u"Тимур Ахметов"_s, 0.5}},
        {"before every piece", {active(u"x"_s, 10, 20)}, 0, 5, 0.8, std::nullopt},
        {"the dominant mark alone is no speech", {Interval{u"x"_s, 0, 10, true, false}}, 2, 6, 0.8, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(talkerOf(rosterOf(c.intervals), c.start, c.end, c.minShare), c.talker);
    }
    const std::optional<Talker> partial = talkerOf(rosterOf({active(u"x"_s, 9, 11.7)}), 10, 12);
    ASSERT_TRUE(partial);
    EXPECT_NEAR(partial->share, 0.85, 1e-9);
}

TEST(CallRosterTalkers, OrderFreeAndSafeWithNaN)
{
    const CallRoster roster = rosterOf({active(u"x"_s, 0, 10), active(u"y"_s, 10, 20), active(u"x"_s, 20, 30)});
    const QList<TalkLine> lines{{id(3), 21, 29}, {id(1), 1, 9}, {id(4), std::nan(""), 5}, {id(2), 11, 19},
                                {id(5), -INFINITY, 3}};
    const TalkersByLine talkers = talkerByLine(roster, std::nullopt, lines, lineMinSeconds, lineMinShare);
    EXPECT_EQ(talkers.value(id(1)).name, u"Тимур Ахметов"_s);
    EXPECT_EQ(talkers.value(id(2)).name, u"Фёдор Ильин"_s);
    EXPECT_EQ(talkers.value(id(3)).name, u"Тимур Ахметов"_s);
    EXPECT_FALSE(talkers.contains(id(4)));
    EXPECT_FALSE(talkers.contains(id(5)));
    EXPECT_TRUE(talkerByLine(rosterOf({}), std::nullopt, lines, lineMinSeconds, lineMinShare).isEmpty());

    const TalkersByLine latin{{id(1), {u"Timur Akhmetov"_s, 1}}, {id(2), {u"Фёдор Ильин"_s, 1}}};
    EXPECT_EQ(linesTalkedBy(latin, u"Тимур Ахметов"_s).keys(), QList<QUuid>{id(1)});
}

TEST(CallRosterTalkers, ConfidentLines)
{
    const CallRoster roster = rosterOf({active(u"x"_s, 0, 10), active(u"y"_s, 10, 20)});
    const Hint hint{id(10), u"Собеседник 1"_s, u"Timur Akhmetov"_s, Kind::nameUnnamed, 0.7, 10};
    const QList<VoiceLine> lines{
        {id(1), id(10), 1, 9},       // the suggested person speaks
        {id(2), id(10), 11, 19},     // somebody else
        {id(3), id(11), 2, 8},       // another voice
        {id(4), std::nullopt, 2, 8}, // no voice
    };
    EXPECT_EQ(confidentLineIDs(hint, roster, std::nullopt, lines), QSet<QUuid>{id(1)});
    EXPECT_TRUE(confidentLineIDs(hint, rosterOf({}), std::nullopt, lines).isEmpty());
}

TEST(CallRosterRelabels, WholeVoicesAndDistances)
{
    const QUuid f = id(20);
    const QUuid t = id(21);
    const QList<NamedEntry> voices{{t, u"Тимур Ахметов"_s}, {f, u"Фёдор Ильин"_s}};
    // F speaks 17 s while the roster shows T and 3 s while it shows F; T has a line of its own.
    const auto scene = [&](double toT, double toF) {
        const CallRoster roster = rosterOf({active(u"x"_s, 0, toT), active(u"y"_s, toT, toT + toF), active(u"x"_s, 100, 110)});
        QList<RelabelLine> lines{{id(1), 0, toT / 2, f, std::nullopt},
                                 {id(2), toT / 2, toT, f, std::nullopt},
                                 {id(3), toT, toT + toF, f, std::nullopt},
                                 {id(4), 100, 110, t, std::nullopt}};
        return relabels(roster, std::nullopt, lines, voices, {}, {}, {});
    };
    EXPECT_TRUE(scene(17, 3).isEmpty());
    const QList<Relabel> single = scene(15, 5);
    ASSERT_EQ(single.size(), 2);
    EXPECT_EQ(single[0], (Relabel{id(1), f, t, u"Тимур Ахметов"_s, 1.0, std::nullopt}));
    EXPECT_EQ(single[1].line, id(2));

    struct Case {
        const char *name;
        QList<QList<float>> targetPrints;
        QList<QList<float>> ownPrints;
        bool proposed;
        bool measured;
    };
    const QList<float> exactQuarter{3, 2, 1, 1, 1};   // cosine 3/4 to the line: distance 0.25 exactly
    const Case cases[] = {
        {"target at 0.59, own at 0.70", {printAt(0.59)}, {printAt(0.70)}, true, true},
        {"target at 0.61", {printAt(0.61)}, {printAt(0.70)}, false, false},
        {"nearer to its own voice", {printAt(0.55)}, {printAt(0.50)}, false, false},
        {"equally near", {printAt(0.50)}, {printAt(0.50)}, true, true},
        {"own voice without prints", {printAt(0.30)}, {}, true, true},
        {"target without prints, own at 0.25", {}, {exactQuarter}, false, false},
        {"target without prints, own at 0.26", {}, {printAt(0.26)}, true, false},
        {"no prints at all", {}, {}, true, false},
        {"prints of another length", {{1, 0}}, {}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CallRoster roster = rosterOf({active(u"x"_s, 0, 10)});
        const QList<RelabelLine> lines{{id(1), 1, 9, f, lineEmbedding}};
        const auto prints = [&](const QUuid &voice) { return voice == t ? c.targetPrints : c.ownPrints; };
        const QList<Relabel> result = relabels(roster, std::nullopt, lines, voices, {}, prints, {});
        ASSERT_EQ(result.size(), c.proposed ? 1 : 0);
        if (c.proposed) {
            EXPECT_EQ(result[0].distance.has_value(), c.measured);
        }
    }
}

TEST(CallRosterRelabels, PeopleExclusionsAndMemo)
{
    const QUuid f = id(20);
    const QUuid person = id(30);
    const CallRoster roster = rosterOf({active(u"x"_s, 0, 100)});
    QList<RelabelLine> lines;
    for (int i = 0; i < 5; ++i)
        lines.append({id(40 + i), i * 10.0, i * 10.0 + 5, f, std::nullopt});
    int asked = 0;
    const auto prints = [&](const QUuid &) {
        ++asked;
        return QList<QList<float>>{};
    };
    // A known person who did not speak: every line is judged alone.
    const QList<Relabel> toPerson = relabels(roster, std::nullopt, lines, {{f, u"Фёдор Ильин"_s}},
                                             {{person, u"Timur Akhmetov"_s}}, prints, {});
    EXPECT_EQ(toPerson.size(), 5);
    EXPECT_EQ(toPerson.first().to, person);
    EXPECT_EQ(asked, 0);   // no embeddings, no distances
    // Lines of an excluded voice are neither moved nor counted.
    EXPECT_TRUE(relabels(roster, std::nullopt, lines, {{f, u"Фёдор Ильин"_s}}, {{person, u"Тимур Ахметов"_s}}, prints, {f})
                    .isEmpty());
}

TEST(CallRosterRelabels, LineTargetsAndPlans)
{
    const TalkersByLine talkers{{id(1), {u"Anna Petrova"_s, 1}},
                                {id(2), {u"Тимур Ахметов"_s, 1}},
                                {id(3), {u"Фёдор Ильин"_s, 1}},
                                {id(4), {u"Кто-то Неизвестный"_s, 1}}};
    const QStringList participants{u"Timur Akhmetov"_s, u"Анна Петрова"_s};
    const QStringList people{u"Фёдор Ильин"_s};
    const QHash<QUuid, LineTarget> targets = lineTargets(talkers, u"Анна Петрова"_s, participants, people);
    EXPECT_EQ(targets.value(id(1)), LineTarget{LineTarget::Phantom{}});
    EXPECT_EQ(targets.value(id(2)), LineTarget{LineTarget::Participant{0}});
    EXPECT_EQ(targets.value(id(3)), LineTarget{LineTarget::Person{0}});
    EXPECT_EQ(targets.value(id(4)), LineTarget{LineTarget::Unresolved{}});
    // Without the spread participant's name there is no phantom.
    EXPECT_EQ(lineTargets(talkers, std::nullopt, participants, people).value(id(1)), LineTarget{LineTarget::Participant{1}});

    const QUuid voice = id(7);
    const QUuid planned = id(8);
    EXPECT_EQ(plannedTarget(std::nullopt, voice), voice);
    EXPECT_EQ(plannedTarget(TalkPlan{planned, TalkLineOutcome::followed}, voice), planned);
    EXPECT_EQ(plannedTarget(TalkPlan{std::nullopt, TalkLineOutcome::followed}, voice), std::nullopt);
    EXPECT_EQ(plannedTarget(TalkPlan{planned, TalkLineOutcome::phantom}, voice), std::nullopt);
    EXPECT_EQ(plannedTarget(TalkPlan{planned, TalkLineOutcome::unresolved}, voice), voice);
    EXPECT_EQ(TalkHintJournal::rawValue(TalkLineOutcome::phantom), u"phantom"_s);
    EXPECT_EQ(TalkHintJournal::talkLineOutcomeFromRawValue(u"followed"), TalkLineOutcome::followed);
    EXPECT_EQ(TalkHintJournal::talkLineOutcomeFromRawValue(u"Followed"), std::nullopt);
}

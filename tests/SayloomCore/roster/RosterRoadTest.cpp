// One meeting through the whole roster road: two cue sessions joined, the roster built, evidence
// for three diarized voices, hints, a fragment join, line talkers and a relabel.

#include "roster/CallRosterHints.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::CallRosterHints;
using namespace Qt::StringLiterals;

namespace {

BridgeTile tile(const QString &key, const QString &name, bool active, std::optional<bool> local = std::nullopt)
{
    return BridgeTile{key, name, local, false, active};
}

QUuid id(int n)
{
    return QUuid::fromString(u"00000000-0000-0000-0000-%1"_s.arg(n, 12, 10, QChar(u'0')));
}

} // namespace

TEST(RosterRoad, TwoSessionsToNamesJoinsAndRelabels)
{
    const QString owner = u"Анна Петрова"_s;
    const QString sergey = u"Сергей Волков"_s;
    const QString ivan = u"Ivan Primerov"_s;
    // The call app's reader restarted at 100 s: a second session with new keys for the same people.
    const QList<CallRoster::Cue> first{
        {0, {tile(u"me"_s, owner, true, true), tile(u"k1"_s, sergey, false), tile(u"k2"_s, ivan, false)}},
        {5, {tile(u"me"_s, owner, false, true), tile(u"k1"_s, sergey, true), tile(u"k2"_s, ivan, false)}},
        {40, {tile(u"me"_s, owner, false, true), tile(u"k1"_s, sergey, false), tile(u"k2"_s, ivan, true)}},
        {70, {tile(u"me"_s, owner, false, true), tile(u"k1"_s, sergey, true), tile(u"k2"_s, ivan, false)}},
        {100, {}},
    };
    const QList<CallRoster::Cue> second{
        {100, {tile(u"m"_s, owner, false, true), tile(u"x1"_s, sergey, true), tile(u"x2"_s, ivan, false)}},
        {130, {tile(u"m"_s, owner, false, true), tile(u"x1"_s, sergey, false), tile(u"x2"_s, ivan, true)}},
        {160, {tile(u"m"_s, owner, false, true), tile(u"x1"_s, sergey, true), tile(u"x2"_s, ivan, false)}},
        {190, {tile(u"m"_s, owner, false, true), tile(u"x1"_s, sergey, false), tile(u"x2"_s, ivan, false)}},
        {200, {}},
    };
    const CallRoster::JoinedSessions joined =
        CallRoster::joinSessions({{u"run-2"_s, second}, {u"run-1"_s, first}}, owner);
    const auto *cues = std::get_if<CallRoster::JoinedSessions::Joined>(&joined.value);
    ASSERT_TRUE(cues);
    EXPECT_EQ(cues->sessions, (QStringList{u"run-1"_s, u"run-2"_s}));

    const std::optional<CallRoster> roster = CallRoster::build(cues->cues, u"ktalk"_s, u"ktalk-desktop/2026-11"_s, 200);
    ASSERT_TRUE(roster);
    ASSERT_EQ(roster->participants.size(), 3);   // each person keeps one key across the sessions
    const QList<CallRoster::Interval> expected{
        {u"s0:me"_s, 0, 5, false, true},     {u"s0:k1"_s, 5, 40, false, true},   {u"s0:k2"_s, 40, 70, false, true},
        {u"s0:k1"_s, 70, 130, false, true},  {u"s0:k2"_s, 130, 160, false, true}, {u"s0:k1"_s, 160, 190, false, true},
    };
    EXPECT_EQ(roster->intervals, expected);
    EXPECT_EQ(CallRoster::decode(roster->encoded()), roster);

    // Three diarized voices: Sergey, Ivan and a five-second fragment of Sergey.
    const QList<LabelledSpan> spans{
        {u"A"_s, 5, 40}, {u"A"_s, 70, 125}, {u"A"_s, 160, 190}, {u"B"_s, 40, 70}, {u"B"_s, 130, 160}, {u"C"_s, 125, 130},
    };
    const EvidenceByLabel evidence = evidenceByLabel(*roster, spans, owner);
    ASSERT_EQ(evidence.size(), 3);
    EXPECT_EQ(evidence.value(u"A"_s).names, (QList<NameSeconds>{{sergey, 120}}));
    EXPECT_EQ(evidence.value(u"B"_s).names, (QList<NameSeconds>{{ivan, 60}}));
    const EvidenceByLabel dominant = dominantNames(evidence, confirmMinShare, confirmMinSeconds);
    EXPECT_EQ(dominant.keys(), (QStringList{u"A"_s, u"B"_s}));

    const QMap<QString, QString> joins =
        fragmentJoins(evidence, secondsByLabel(spans), {}, [](const QString &, const QString &, double) { return false; });
    EXPECT_EQ(joins, (QMap<QString, QString>{{u"C"_s, u"A"_s}}));

    // After the join: voice A (with C's span) and voice B, both unnamed.
    const QUuid voiceA = id(1);
    const QUuid voiceB = id(2);
    const QList<Voice> voices{
        {voiceA, u"Собеседник 1"_s, false, {{5, 40}, {70, 130}, {160, 190}}},
        {voiceB, u"Собеседник 2"_s, false, {{40, 70}, {130, 160}}},
    };
    const QList<Hint> made = hints(*roster, voices, owner);
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(made[0], (Hint{voiceA, u"Собеседник 1"_s, sergey, Kind::nameUnnamed, 1.0, 125}));
    EXPECT_EQ(made[1].suggestedName, ivan);

    // The voices take the suggested names; a known person shares Sergey's first name only.
    const QUuid otherSergey = id(3);
    const QList<NamedEntry> named{{voiceA, sergey}, {voiceB, u"Иван Примеров"_s}};
    const QList<NamedEntry> people{{otherSergey, u"Сергей Иванов"_s}};
    EXPECT_FALSE(namesOverlap(sergey, u"Сергей Иванов"_s));
    EXPECT_TRUE(absentFromRoster(u"Сергей Иванов"_s, *roster));
    EXPECT_EQ(matchingIndex(sergey, {u"Сергей Иванов"_s}), std::nullopt);

    // Lines: one of A's lies in Ivan's stretch (a diarization slip).
    const QList<RelabelLine> lines{
        {id(11), 10, 20, voiceA, std::nullopt},
        {id(12), 45, 55, voiceA, std::nullopt},
        {id(13), 135, 150, voiceB, std::nullopt},
        {id(14), 2, 4, voiceA, std::nullopt},   // the owner's own stretch: no talker
    };
    const TalkersByLine talkers =
        talkerByLine(*roster, owner, {{id(11), 10, 20}, {id(12), 45, 55}, {id(14), 2, 4}}, lineMinSeconds, lineMinShare);
    EXPECT_EQ(talkers.value(id(11)).name, sergey);
    EXPECT_EQ(talkers.value(id(12)).name, ivan);
    EXPECT_FALSE(talkers.contains(id(14)));
    EXPECT_EQ(confidentLineIDs(made[0], *roster, owner,
                               {{id(11), voiceA, 10, 20}, {id(12), voiceA, 45, 55}, {id(13), voiceB, 135, 150}}),
              QSet<QUuid>{id(11)});

    const QList<Relabel> moves = relabels(*roster, owner, lines, named, people, {}, {});
    EXPECT_EQ(moves, (QList<Relabel>{{id(12), voiceA, voiceB, ivan, 1.0, std::nullopt}}));
}

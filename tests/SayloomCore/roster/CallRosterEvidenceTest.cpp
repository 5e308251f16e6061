#include "roster/CallRosterHints.h"

#include "foundation/UuidText.h"
#include "health/AuditDismissalStore.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sayloom;
using namespace sayloom::CallRosterHints;
using namespace Qt::StringLiterals;

namespace {

using Interval = CallRoster::Interval;

CallRoster rosterOf(QList<CallRoster::Participant> participants, QList<Interval> intervals)
{
    CallRoster roster;
    roster.service = u"ktalk"_s;
    roster.participants = std::move(participants);
    roster.intervals = std::move(intervals);
    return roster;
}

Interval active(const QString &key, double start, double end)
{
    return Interval{key, start, end, false, true};
}

QUuid voiceId(int n)
{
    return QUuid::fromString(u"00000000-0000-0000-0000-%1"_s.arg(n, 12, 10, QChar(u'0')));
}

} // namespace

TEST(CallRosterSolo, Stretches)
{
    struct Case {
        const char *name;
        QList<Interval> intervals;
        QList<SoloPiece> pieces;
    };
    const Case cases[] = {
        {"back to back", {active(u"a"_s, 10, 20), active(u"b"_s, 20, 30)},
         {{u"a"_s, 10, 20}, {u"b"_s, 20, 30}}},
        {"one participant's touching intervals join", {active(u"a"_s, 10, 15), active(u"a"_s, 15, 20)}, {{u"a"_s, 10, 20}}},
        {"a gap keeps them apart", {active(u"a"_s, 10, 15), active(u"a"_s, 16, 20)},
         {{u"a"_s, 10, 15}, {u"a"_s, 16, 20}}},
        {"two at once belong to nobody", {active(u"a"_s, 0, 10), active(u"b"_s, 5, 15)},
         {{u"a"_s, 0, 5}, {u"b"_s, 10, 15}}},
        {"own overlapping intervals count once", {active(u"a"_s, 0, 10), active(u"a"_s, 5, 15)}, {{u"a"_s, 0, 15}}},
        {"empty, reversed and NaN intervals are ignored",
         {active(u"a"_s, 5, 5), active(u"b"_s, 9, 3), active(u"c"_s, std::nan(""), 4), active(u"d"_s, 1, 2)},
         {{u"d"_s, 1, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(soloStretches(c.intervals), c.pieces);
    }
}

TEST(CallRosterSolo, OwnerRule)
{
    // A 10–20, B 20–30, the owner (by local tile) 12–14 inside A, an unnamed tile over A.
    const CallRoster roster = rosterOf(
        {{u"a"_s, u"Иван Примеров"_s, std::nullopt}, {u"b"_s, u"Олег Сидоров"_s, std::nullopt},
         {u"me"_s, u"Анна Петрова"_s, true}, {u"anon"_s, std::nullopt, std::nullopt}},
        {active(u"a"_s, 10, 20), active(u"me"_s, 12, 14), active(u"anon"_s, 15, 17), active(u"b"_s, 20, 30),
         Interval{u"b"_s, 30, 40, true, false}});
    EXPECT_EQ(ownerKeys(roster, std::nullopt), QSet<QString>{u"me"_s});
    EXPECT_EQ(soloSpans(roster, std::nullopt, false), (QList<SoloPiece>{{u"a"_s, 10, 20}, {u"b"_s, 20, 30}}));
    EXPECT_EQ(soloSpans(roster, std::nullopt, true),
              (QList<SoloPiece>{{u"a"_s, 10, 12}, {u"a"_s, 14, 20}, {u"b"_s, 20, 30}}));
    // The owner found by name: Latin letters match.
    CallRoster named = roster;
    named.participants[2].local = std::nullopt;
    EXPECT_EQ(ownerKeys(named, u"Anna Petrova"_s), QSet<QString>{u"me"_s});
    EXPECT_TRUE(ownerKeys(named, std::nullopt).isEmpty());
}

TEST(CallRosterEvidence, PerVoice)
{
    const CallRoster roster = rosterOf(
        {{u"a"_s, u"Иван Примеров"_s, std::nullopt}, {u"b"_s, u"Олег Сидоров"_s, std::nullopt},
         {u"me"_s, u"Анна Петрова"_s, true}},
        {active(u"a"_s, 10, 20), active(u"me"_s, 12, 14), active(u"b"_s, 20, 30)});
    const QList<Voice> voices{
        {voiceId(1), {}, false, {{15, 25}, {9, 12}, {std::nan(""), 3}}},
        {voiceId(2), {}, false, {{40, 50}}},
        {voiceId(3), {}, false, {{25, 30}, {10, 15}}},
    };
    const QHash<QUuid, Evidence> evidence = CallRosterHints::evidence(roster, voices, std::nullopt);
    EXPECT_EQ(evidence.size(), 2);   // the voice outside every piece has none
    const Evidence first = evidence.value(voiceId(1));
    EXPECT_EQ(first.solo, 12);
    EXPECT_EQ(first.names, (QList<NameSeconds>{{u"Иван Примеров"_s, 7}, {u"Олег Сидоров"_s, 5}}));
    ASSERT_TRUE(first.ownerQuiet);
    EXPECT_EQ(first.ownerQuiet->solo, 12);   // its spans miss the owner's 12–14
    // Equal seconds: by key.
    const Evidence third = evidence.value(voiceId(3));
    EXPECT_EQ(third.names, (QList<NameSeconds>{{u"Иван Примеров"_s, 5}, {u"Олег Сидоров"_s, 5}}));
    EXPECT_EQ(third.ownerQuiet->solo, 8);

    // Without an owner tile no owner-quiet part.
    CallRoster ownerless = roster;
    ownerless.participants[2].local = std::nullopt;
    EXPECT_FALSE(CallRosterHints::evidence(ownerless, voices, std::nullopt).value(voiceId(1)).ownerQuiet);
    EXPECT_TRUE(CallRosterHints::evidence(rosterOf({}, {}), voices, std::nullopt).isEmpty());
}

TEST(CallRosterEvidence, MergedSpansAndSeconds)
{
    EXPECT_EQ(mergedSpans({{0, 2}, {2, 3}, {5, 4}, {4, 6}}), (QList<Span>{{0, 3}, {4, 6}}));
    const QHash<QString, double> seconds = secondsByLabel({{u"A"_s, 0, 10}, {u"A"_s, 5, 12}, {u"B"_s, 0, 5},
                                                           {u"B"_s, 5, 8}, {u"C"_s, 7, 7}});
    EXPECT_EQ(seconds, (QHash<QString, double>{{u"A"_s, 12}, {u"B"_s, 8}, {u"C"_s, 0}}));
}

TEST(CallRosterHints, DominantNameRules)
{
    struct Case {
        QList<NameSeconds> names;
        double solo;
        bool hint;
    };
    const Case cases[] = {
        {{{u"A"_s, 8}}, 10, true},
        {{{u"A"_s, 4.9}}, 5, false},
        {{{u"A"_s, 10}}, 10, true},
        {{{u"A"_s, 7}, {u"B"_s, 3}}, 10, true},
        {{{u"A"_s, 6}, {u"B"_s, 4}}, 10, false},
        {{{u"A"_s, 6.2}, {u"B"_s, 3.8}}, 10, false},   // 0.62 / 0.38: margin 0.24
        {{{u"A"_s, 6.5}, {u"B"_s, 3.5}}, 10, true},    // 0.65 / 0.35: margin 0.30
        {{{u"A"_s, 5}}, 0, false},
        {{}, 10, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dominantName(c.names, c.solo).has_value(), c.hint) << c.names.value(0).seconds;
    EXPECT_EQ(dominantName({{u"A"_s, 8}}, 10), (Dominant{u"A"_s, 0.8, 8}));

    const Evidence strong{18.75, {{u"Иван Примеров"_s, 15}}, std::nullopt};
    const Evidence weak{15, {{u"Олег Сидоров"_s, 14.9}}, std::nullopt};
    const EvidenceByLabel evidence{{u"A"_s, strong}, {u"B"_s, weak}};
    EXPECT_EQ(strongNames(evidence), (NameByLabel{{u"A"_s, u"Иван Примеров"_s}}));
    EXPECT_EQ(confidentNames(evidence), (NameByLabel{{u"A"_s, u"Иван Примеров"_s}, {u"B"_s, u"Олег Сидоров"_s}}));
    EXPECT_EQ(dominantNames(evidence, 0.8, 15), (EvidenceByLabel{{u"A"_s, strong}}));
    // One call-app name dominating two voices names neither.
    const EvidenceByLabel twice{{u"A"_s, strong}, {u"B"_s, {20, {{u"Ivan Primerov"_s, 20}}, std::nullopt}}};
    EXPECT_TRUE(dominantNames(twice, 0.8, 15).isEmpty());

    const NameByLabel names{{u"A"_s, u"Иван Примеров"_s}, {u"B"_s, u"Ivan Primerov"_s}, {u"C"_s, u"Олег"_s}};
    EXPECT_EQ(otherLabelsNamed(names, u"A"_s, u"Иван Примеров"_s), (NameByLabel{{u"B"_s, u"Ivan Primerov"_s}}));
    EXPECT_TRUE(conflictingLabels(names, u"A"_s, {u"B"_s}, u"Иван Примеров"_s).isEmpty());
}

TEST(CallRosterHints, HintsForVoices)
{
    // Voice 1 unnamed, voice 2 named the same in Latin letters, voice 3 named otherwise, voice 4
    // two-sided.
    const CallRoster roster = rosterOf({{u"a"_s, u"Ivan Primerov"_s, std::nullopt},
                                        {u"b"_s, u"Олег Сидоров"_s, std::nullopt},
                                        {u"c"_s, u"Мария Лебедева"_s, std::nullopt}},
                                       {active(u"a"_s, 0, 100), active(u"b"_s, 100, 200), active(u"c"_s, 200, 300)});
    const QList<Voice> voices{
        {voiceId(1), u"Собеседник 1"_s, false, {{100, 110}}},
        {voiceId(2), u"Иван Примеров"_s, true, {{0, 30}}},
        {voiceId(3), u"Пётр Иванов"_s, true, {{200, 220}}},
        {voiceId(4), u"Собеседник 2"_s, false, {{105, 120}, {230, 240}}},   // 15 / 10: no hint
        {voiceId(5), u"Собеседник 3"_s, false, {{150, 154.9}}},             // under 5 s
        {voiceId(6), u"Собеседник 4"_s, false, {{120, 140}}},
    };
    const QList<Hint> made = hints(roster, voices, std::nullopt);
    QList<QUuid> order;
    for (const Hint &hint : made)
        order.append(hint.speakerID);
    EXPECT_EQ(order, (QList<QUuid>{voiceId(6), voiceId(1), voiceId(3), voiceId(2)}));
    EXPECT_EQ(made[1], (Hint{voiceId(1), u"Собеседник 1"_s, u"Олег Сидоров"_s, Kind::nameUnnamed, 1.0, 10}));
    EXPECT_EQ(made[2].kind, Kind::mismatch);
    EXPECT_EQ(made[3].kind, Kind::agrees);
}

TEST(CallRosterHints, OwnerQuietMustAgree)
{
    const Voice voice{voiceId(1), {}, false, {}};
    const QList<NameSeconds> plain{{u"Иван"_s, 10}};
    EXPECT_TRUE(hint(voice, plain, 10, std::nullopt, 0));
    EXPECT_TRUE(hint(voice, plain, 10, QList<NameSeconds>{{u"Иван"_s, 6}}, 6));
    EXPECT_FALSE(hint(voice, plain, 10, QList<NameSeconds>{{u"Иван Примеров"_s, 6}}, 6));
    EXPECT_FALSE(hint(voice, plain, 10, QList<NameSeconds>{{u"Олег"_s, 6}}, 6));
    EXPECT_FALSE(hint(voice, plain, 10, QList<NameSeconds>{}, 0));
}

TEST(CallRosterHints, ServiceNames)
{
    const auto none = RecognitionPolicy::Decision::rejected(MatchRejection{MatchRejection::NoCandidates{}});
    const auto ambiguousNear = RecognitionPolicy::Decision::rejected(MatchRejection::ambiguous(0, 0.2f, 1, 0.21f, 0.05f));
    const auto tooFar = RecognitionPolicy::Decision::rejected(MatchRejection::tooFar(0, 0.25f, 0.2f));
    const QList<NameSeconds> names{{u"Примеров Иван Петрович (Отдел)"_s, 30}};
    const QList<NameSeconds> quiet = names;
    EXPECT_EQ(serviceName(30, names, 30, quiet, none, std::nullopt, {}), u"Примеров Иван"_s);
    EXPECT_EQ(serviceName(30, names, 30, quiet, tooFar, std::nullopt, {}), u"Примеров Иван"_s);
    EXPECT_EQ(serviceName(30, {{names[0].name, 29.9}}, 30, quiet, none, std::nullopt, {}), std::nullopt);
    EXPECT_EQ(serviceName(30, names, 30, std::nullopt, none, std::nullopt, {}), std::nullopt);
    EXPECT_EQ(serviceName(30, names, 30, quiet, ambiguousNear, std::nullopt, {}), std::nullopt);
    EXPECT_EQ(serviceName(30, {{u"Иван"_s, 30}}, 30, QList<NameSeconds>{{u"Иван"_s, 30}}, none, std::nullopt, {}),
              std::nullopt);
    EXPECT_EQ(serviceName(30, names, 30, quiet, none, u"Ivan Primerov"_s, {}), std::nullopt);
    EXPECT_EQ(serviceName(30, names, 30, quiet, none, std::nullopt, {u"Олег Сидоров"_s, u"Иван Примеров"_s}),
              std::nullopt);
    EXPECT_EQ(rejectionDistance(RecognitionPolicy::Decision::matched(0, 0.1f, true)), std::nullopt);
    EXPECT_EQ(rejectionDistance(none), std::nullopt);
    EXPECT_EQ(rejectionDistance(ambiguousNear), 0.2f);
}

TEST(CallRosterHints, RefusedServiceNamesAndDismissals)
{
    AppSettings::StoreOverride settings;
    const AuditDismissalStore dismissals{AppSettings::store()};
    EXPECT_TRUE(dismissals.dismissed().isEmpty());

    const QUuid voice = voiceId(7);
    const QString key = serviceNameRefusalKey(u"Иван Примеров"_s, voice);
    EXPECT_EQ(key, u"serviceName.refused.00000000-0000-0000-0000-000000000007.иван примеров"_s);
    EXPECT_FALSE(isServiceNameRefused(u"Иван Примеров"_s, voice));
    dismissals.dismiss(key);
    EXPECT_TRUE(isServiceNameRefused(u"ИВАН примеров"_s, voice));
    EXPECT_FALSE(isServiceNameRefused(u"Иван Примеров"_s, voiceId(8)));

    // Writes only on change; letter case makes different keys; a stored text reads as empty.
    int writes = 0;
    QObject::connect(&AppSettings::store(), &SettingsStore::changed, [&] { ++writes; });
    dismissals.dismiss(key);
    dismissals.restore(u"other"_s);
    EXPECT_EQ(writes, 0);
    dismissals.dismiss(key.toUpper());
    EXPECT_EQ(dismissals.dismissed(), (QSet<QString>{key, key.toUpper()}));
    dismissals.restore(key.toUpper());
    EXPECT_EQ(dismissals.dismissed(), QSet<QString>{key});
    EXPECT_EQ(writes, 2);
    AppSettings::store().setString(AuditDismissalStore::key, u"text"_s);
    EXPECT_TRUE(dismissals.dismissed().isEmpty());
    dismissals.dismiss(key);
    EXPECT_EQ(AppSettings::store().stringList(AuditDismissalStore::key), QStringList{key});
}

TEST(CallRosterHints, RosterOverlapShares)
{
    const CallRoster roster = rosterOf({}, {active(u"a"_s, 10, 20), Interval{u"b"_s, 30, 40, true, false}});
    const QHash<QString, double> shares = rosterOverlapShares(
        roster, {{u"inside"_s, {12, 18}}, {u"inside"_s, {31, 39}}, {u"touching"_s, {20, 30}},
                 {u"half"_s, {15, 25}}, {u"empty"_s, {5, 5}}});
    EXPECT_EQ(shares, (QHash<QString, double>{{u"inside"_s, 1.0}, {u"touching"_s, 0.0}, {u"half"_s, 0.5}, {u"empty"_s, 0.0}}));
}

TEST(CallRosterFragments, Joins)
{
    const auto evidenceFor = [](const QString &name, double solo, double top) {
        return Evidence{solo, {{name, top}}, std::nullopt};
    };
    const QString ivan = u"Иван Примеров"_s;
    const auto noVeto = [](const QString &, const QString &, double) { return false; };
    struct Case {
        const char *name;
        EvidenceByLabel evidence;
        QHash<QString, double> seconds;
        QSet<QString> protectedLabels;
        QMap<QString, QString> joins;
    };
    const Case cases[] = {
        {"61 s against a host of 300 s: over the limit",
         {{u"H"_s, evidenceFor(ivan, 200, 200)}, {u"F"_s, evidenceFor(ivan, 40, 40)}},
         {{u"H"_s, 300}, {u"F"_s, 61}}, {}, {}},
        {"60 s against a host of 300 s",
         {{u"H"_s, evidenceFor(ivan, 200, 200)}, {u"F"_s, evidenceFor(u"Ivan Primerov"_s, 40, 40)}},
         {{u"H"_s, 300}, {u"F"_s, 60}}, {}, {{u"F"_s, u"H"_s}}},
        {"95 s against 1000 s: over 90 s",
         {{u"H"_s, evidenceFor(ivan, 900, 900)}, {u"F"_s, evidenceFor(ivan, 90, 90)}},
         {{u"H"_s, 1000}, {u"F"_s, 95}}, {}, {}},
        {"two claimants against 200 s: solo shares 0.67 and 0.46",
         {{u"H"_s, evidenceFor(ivan, 150, 150)}, {u"F1"_s, evidenceFor(ivan, 20, 20)}, {u"F2"_s, evidenceFor(ivan, 5.5, 5.5)}},
         {{u"H"_s, 200}, {u"F1"_s, 30}, {u"F2"_s, 12}}, {}, {{u"F1"_s, u"H"_s}}},
        {"a protected claimant is not joined",
         {{u"H"_s, evidenceFor(ivan, 150, 150)}, {u"F1"_s, evidenceFor(ivan, 20, 20)}},
         {{u"H"_s, 200}, {u"F1"_s, 30}}, {u"F1"_s}, {}},
        {"the larger of two hosts takes the smaller",
         {{u"A"_s, evidenceFor(ivan, 20, 20)}, {u"B"_s, evidenceFor(ivan, 100, 100)}},
         {{u"A"_s, 20}, {u"B"_s, 100}}, {}, {{u"A"_s, u"B"_s}}},
        {"equal hosts: the first label is the host",
         {{u"B"_s, evidenceFor(ivan, 40, 40)}, {u"A"_s, evidenceFor(ivan, 40, 40)}},
         {{u"A"_s, 40}, {u"B"_s, 40}}, {}, {}},
        {"no evidence", {}, {{u"A"_s, 40}}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fragmentJoins(c.evidence, c.seconds, c.protectedLabels, noVeto), c.joins);
    }
    // The veto sees the claimant, the host's name and the solo share, and keeps the voice apart.
    QStringList asked;
    const auto veto = [&](const QString &label, const QString &name, double share) {
        asked.append(label + u' ' + name + u' ' + QString::number(share, 'f', 2));
        return true;
    };
    EXPECT_TRUE(fragmentJoins(cases[3].evidence, cases[3].seconds, {}, veto).isEmpty());
    EXPECT_EQ(asked, QStringList{u"F1 Иван Примеров 0.67"_s});
}

TEST(CallRosterFragments, EvidenceByLabelIsStable)
{
    const CallRoster roster = rosterOf({{u"a"_s, u"Иван Примеров"_s, std::nullopt}}, {active(u"a"_s, 0, 100)});
    const QList<LabelledSpan> spans{{u"A"_s, 0, 10}, {u"A"_s, 5, 12}, {u"B"_s, 200, 210}};
    const EvidenceByLabel first = evidenceByLabel(roster, spans, std::nullopt);
    EXPECT_EQ(first, evidenceByLabel(roster, spans, std::nullopt));
    EXPECT_EQ(first, (EvidenceByLabel{{u"A"_s, {12, {{u"Иван Примеров"_s, 12}}, std::nullopt}}}));
}

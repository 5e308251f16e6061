// New facts for the own log: incremental, linked to the directory's records, never repeated.

#include "shareddirectory/SharedDirectoryStore.h"

#include "DirectoryFixtures.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using SharedDirectory::FactKind;
using SharedDirectoryStore::PublishableSpeaker;

namespace {

QList<FactKind> kinds(const QList<SharedDirectory::Fact> &facts)
{
    QList<FactKind> result;
    for (const auto &fact : facts)
        result.append(fact.t);
    return result;
}

PublishableSpeaker person(int n, const QString &name, const QList<QList<float>> &prints, const QString &role = {})
{
    return {fixedUuid(n), name, prints, role, {}, {}};
}

} // namespace

TEST(SharedDirectoryStore, NewPersonThenNothingNew)
{
    const Date now(5000);
    const PublishableSpeaker anna = person(1, u" Анна "_s, {axis(0), axis(1), axis(2)}, u"инженер"_s);
    const auto facts = SharedDirectoryStore::newFacts({anna}, {}, {}, now);
    EXPECT_EQ(kinds(facts), (QList<FactKind>{FactKind::voiceprint, FactKind::voiceprint, FactKind::voiceprint,
                                             FactKind::alias, FactKind::profile}));
    for (const auto &fact : facts) {
        EXPECT_EQ(fact.record, facts[0].record);
        EXPECT_EQ(fact.at, now);
    }
    EXPECT_EQ(facts[3].label, u"Анна"_s);
    EXPECT_TRUE(SharedDirectoryStore::newFacts({anna}, {}, facts, now).isEmpty());
    // A changed company: one profile fact carrying the unchanged role too.
    PublishableSpeaker moved = anna;
    moved.company = u"Рога и копыта"_s;
    const auto later = SharedDirectoryStore::newFacts({moved}, {}, facts, now);
    ASSERT_EQ(kinds(later), QList<FactKind>{FactKind::profile});
    EXPECT_EQ(later[0].role, u"инженер"_s);
}

TEST(SharedDirectoryStore, PeopleThatProduceNothing)
{
    for (const QString &name : {u"  "_s, u"я"_s, u"Собеседник"_s, u"собеседник 12"_s})
        EXPECT_TRUE(SharedDirectoryStore::newFacts({person(1, name, {axis(0)})}, {}, {}, Date(1)).isEmpty());
    EXPECT_TRUE(SharedDirectoryStore::newFacts({person(1, u"Анна"_s, {{}, {}})}, {}, {}, Date(1)).isEmpty());
}

TEST(SharedDirectoryStore, SharedPrintGoesToTheFirstPerson)
{
    const auto facts = SharedDirectoryStore::newFacts(
        {person(1, u"Анна"_s, {axis(0)}), person(2, u"Борис"_s, {axis(0)}, u"аналитик"_s)}, {}, {}, Date(1));
    EXPECT_EQ(kinds(facts), (QList<FactKind>{FactKind::voiceprint, FactKind::alias, FactKind::alias, FactKind::profile}));
    EXPECT_EQ(facts[2].record, facts[0].record);
    EXPECT_EQ(facts[3].record, facts[0].record);
}

TEST(SharedDirectoryStore, DirectoryPrintsAreNotPublishedBackAndLinkOwnRecords)
{
    const QUuid theirs = fixedUuid(50), mine = fixedUuid(60);
    const auto directory = SharedDirectory::resolve({{u"other"_s, {printFact(theirs, axis(0)), aliasFact(theirs, u"Анна"_s)}}});
    // Only received prints: filed under the directory's record, nothing published back.
    auto facts = SharedDirectoryStore::newFacts({person(1, u"Аня"_s, {axis(0)})}, directory, {}, Date(1));
    ASSERT_EQ(kinds(facts), QList<FactKind>{FactKind::alias});
    EXPECT_EQ(facts[0].record, theirs);
    // An own earlier record for the person: one same fact (own, directory), once.
    const QList<SharedDirectory::Fact> own = {printFact(mine, axis(3)), aliasFact(mine, u"Аня"_s)};
    facts = SharedDirectoryStore::newFacts({person(1, u"Аня"_s, {axis(3), axis(0)})}, directory, own, Date(1));
    ASSERT_EQ(kinds(facts), QList<FactKind>{FactKind::same});
    EXPECT_EQ(facts[0].a, mine);
    EXPECT_EQ(facts[0].b, theirs);
    EXPECT_TRUE(SharedDirectoryStore::newFacts({person(1, u"Аня"_s, {axis(3), axis(0)})}, directory,
                                               own + QList{pairFact(FactKind::distinct, theirs, mine)}, Date(1))
                    .isEmpty());
}

TEST(SharedDirectoryStore, VoiceMatchThresholds)
{
    const QUuid near = fixedUuid(70), far = fixedUuid(71);
    struct Case {
        const char *name;
        double nearDistance;
        double farDistance;
        bool matches;
    };
    const Case cases[] = {
        {"close and alone enough", 0.1, 0.5, true},
        {"beyond 0.25", 0.3, 0.9, false},
        {"runner-up within 0.08", 0.1, 0.15, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto directory = SharedDirectory::resolve(
            {{u"other"_s, {printFact(near, leaning(c.nearDistance, 1)), printFact(far, leaning(c.farDistance, 2))}}});
        const auto facts = SharedDirectoryStore::newFacts({person(1, u"Анна"_s, {axis(0)})}, directory, {}, Date(1));
        ASSERT_FALSE(facts.isEmpty());
        EXPECT_EQ(facts[0].record == near, c.matches);
    }
}

TEST(SharedDirectoryStore, RepresentativePrints)
{
    SharedDirectory::ResolvedRecord record;
    for (const auto &embedding : {leaning(0.6, 1), axis(0), leaning(0.05, 2)})
        record.prints.append({embedding, SharedDirectory::printHash(embedding), u"c"_s, Date(1)});
    EXPECT_EQ(SharedDirectoryStore::representativePrints(record, 2), (QList<QList<float>>{axis(0), leaning(0.05, 2)}));
    record.prints.removeLast();
    EXPECT_EQ(SharedDirectoryStore::representativePrints(record, 2), (QList<QList<float>>{leaning(0.6, 1), axis(0)}));
}

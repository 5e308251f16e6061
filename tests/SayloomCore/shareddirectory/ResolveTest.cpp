// Merging contributors' facts into people: revocations, joins and their vetoes, votes.

#include "shareddirectory/SharedDirectory.h"

#include "DirectoryFixtures.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using SharedDirectory::ContributorLog;
using SharedDirectory::FactKind;

namespace {

const QUuid A = fixedUuid(1), B = fixedUuid(2), C = fixedUuid(3);

QStringList labels(const SharedDirectory::ResolvedRecord &record)
{
    QStringList result;
    for (const auto &alias : record.aliases)
        result.append(alias.label);
    return result;
}

} // namespace

TEST(Resolve, EmptyAndNamelessInputs)
{
    EXPECT_TRUE(SharedDirectory::resolve({}).isEmpty());
    EXPECT_TRUE(SharedDirectory::resolve({{u"c1"_s, {}}}).isEmpty());
    // Names and a profile without any accepted print make no person.
    EXPECT_TRUE(SharedDirectory::resolve({{u"c1"_s, {aliasFact(A, u"Анна"_s), profileFact(A, u"инженер"_s)}}}).isEmpty());
}

TEST(Resolve, PrintsMustMatchTheirHash)
{
    SharedDirectory::Fact upper = printFact(A, axis(0));
    upper.hash = upper.hash->toUpper();
    SharedDirectory::Fact oddBytes = printFact(A, axis(1));
    oddBytes.emb = QString::fromLatin1(QByteArray("abcde").toBase64());
    EXPECT_TRUE(SharedDirectory::resolve({{u"c1"_s, {upper, oddBytes}}}).isEmpty());
}

TEST(Resolve, DuplicatePrintBelongsToTheFirstLog)
{
    const QList<ContributorLog> logs = {
        {u"first"_s, {printFact(A, axis(0)), aliasFact(A, u"Анна"_s)}},
        {u"second"_s, {printFact(A, axis(0), 2000), aliasFact(A, u"Аня"_s)}},
    };
    const auto records = SharedDirectory::resolve(logs);
    ASSERT_EQ(records.size(), 1);
    ASSERT_EQ(records[0].prints.size(), 1);
    EXPECT_EQ(records[0].prints[0].contributorID, u"first"_s);
    // Equal backing: the name whose contributor published the print comes first.
    EXPECT_EQ(labels(records[0]), (QStringList{u"Анна"_s, u"Аня"_s}));
    EXPECT_EQ(records[0].aliases[0].printWeight, 1);
    EXPECT_EQ(records[0].aliases[1].printWeight, 0);
}

TEST(Resolve, RevocationsAreTheContributorsOwn)
{
    const QList<float> other = leaning(0.1);
    const QList<ContributorLog> whole = {
        {u"c1"_s, {printFact(A, axis(0)), aliasFact(A, u"Анна"_s), revokeFact(A), aliasFact(A, u"Аня"_s)}},
        {u"c2"_s, {printFact(A, other), aliasFact(A, u"Анна"_s)}},
    };
    auto records = SharedDirectory::resolve(whole);
    ASSERT_EQ(records.size(), 1);
    ASSERT_EQ(records[0].prints.size(), 1);
    EXPECT_EQ(records[0].prints[0].contributorID, u"c2"_s);
    EXPECT_EQ(labels(records[0]), QStringList{u"Анна"_s}); // c1's later "Аня" is withdrawn too

    const QList<ContributorLog> onePrint = {
        {u"c1"_s, {printFact(A, axis(0)), printFact(A, other), revokeFact(A, SharedDirectory::printHash(other))}}};
    records = SharedDirectory::resolve(onePrint);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].prints.size(), 1);
    EXPECT_EQ(records[0].prints[0].embedding, axis(0));
    EXPECT_EQ(SharedDirectory::resolve({{u"c1"_s, {printFact(A, axis(0)), revokeFact(A, u"*"_s)}}}).size(), 0);
}

TEST(Resolve, SameAndDistinctChains)
{
    struct Case {
        const char *name;
        QList<ContributorLog> logs;
        int records;
    };
    const auto prints = [](double distance) {
        return QList<SharedDirectory::Fact>{printFact(A, axis(0)), printFact(B, leaning(distance))};
    };
    const Case cases[] = {
        {"one backer, close voices", {{u"c1"_s, prints(0.2) << pairFact(FactKind::same, A, B)}}, 1},
        {"one backer at exactly 0.25", {{u"c1"_s, prints(0.25) << pairFact(FactKind::same, A, B)}}, 2},
        {"one backer, other dimension",
         {{u"c1"_s, {printFact(A, axis(0)), printFact(B, axis(0, 4)), pairFact(FactKind::same, A, B)}}}, 2},
        {"two backers without prints on one side",
         {{u"c1"_s, {printFact(A, axis(0)), aliasFact(B, u"Анна"_s), pairFact(FactKind::same, B, A)}},
          {u"c2"_s, {pairFact(FactKind::same, A, B)}}},
         1},
        {"same naming an unknown id", {{u"c1"_s, {printFact(A, axis(0)), pairFact(FactKind::same, A, C)}}}, 1},
        {"distinct outweighs any number of same",
         {{u"c1"_s, prints(0.1) << pairFact(FactKind::same, A, B)},
          {u"c2"_s, {pairFact(FactKind::same, A, B)}},
          {u"c3"_s, {pairFact(FactKind::distinct, B, A)}}},
         2},
        {"chain vetoed by distinct A–C",
         {{u"c1"_s, prints(0.1) << printFact(C, leaning(0.1, 2)) << pairFact(FactKind::same, A, B)
                                << pairFact(FactKind::same, B, C) << pairFact(FactKind::distinct, A, C)}},
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SharedDirectory::resolve(c.logs).size(), c.records);
    }
}

TEST(Resolve, RecordIdIsTheSmallestMemberEvenWithoutPrints)
{
    const QList<ContributorLog> logs = {
        {u"c1"_s, {printFact(B, axis(0)), aliasFact(A, u"Анна"_s), pairFact(FactKind::same, A, B)}},
        {u"c2"_s, {pairFact(FactKind::same, A, B)}},
    };
    const auto records = SharedDirectory::resolve(logs);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].id, A);
    EXPECT_EQ(records[0].memberIDs, (QList<QUuid>{A, B}));
    EXPECT_EQ(labels(records[0]), QStringList{u"Анна"_s});
}

TEST(Resolve, LabelsAndProfileVotes)
{
    const QList<ContributorLog> logs = {
        {u"c1"_s, {printFact(A, axis(0)), aliasFact(A, u" Анна "_s), aliasFact(A, u"Я"_s), aliasFact(A, u"Собеседник 3"_s),
                   profileFact(A, u"тестировщик"_s)}},
        {u"c2"_s, {aliasFact(A, u"Анна"_s), aliasFact(A, u"анна"_s), profileFact(A, u"инженер"_s)}},
        {u"c3"_s, {profileFact(A, u"тестировщик"_s)}},
        {u"c4"_s, {profileFact(A, u"инженер"_s)}},
    };
    const auto records = SharedDirectory::resolve(logs);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(labels(records[0]), (QStringList{u"Анна"_s, u"анна"_s}));
    EXPECT_EQ(records[0].aliases[0].contributors.size(), 2);
    // Two values backed twice each: the smaller text wins.
    EXPECT_EQ(records[0].role, u"инженер"_s);
    EXPECT_EQ(records[0].company, std::nullopt);
}

TEST(Resolve, RecordsComeOutInIdOrderWhateverTheLogOrder)
{
    const ContributorLog first{u"c1"_s, {printFact(C, axis(2)), printFact(A, axis(0))}};
    const ContributorLog second{u"c2"_s, {printFact(B, axis(1))}};
    for (const auto &logs : {QList<ContributorLog>{first, second}, QList<ContributorLog>{second, first}}) {
        const auto records = SharedDirectory::resolve(logs);
        ASSERT_EQ(records.size(), 3);
        EXPECT_EQ(records[0].id, A);
        EXPECT_EQ(records[1].id, B);
        EXPECT_EQ(records[2].id, C);
    }
}

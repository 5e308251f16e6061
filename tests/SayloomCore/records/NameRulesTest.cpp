#include "RecordsTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;

namespace {

Speaker speakerNamed(const QString &name, bool isNamed = false, bool isLocalUser = false)
{
    return Speaker(QUuid::createUuid(), name, std::nullopt, std::nullopt, isNamed, isLocalUser);
}

} // namespace

TEST(NameRules, PlaceholderNames)
{
    struct Case {
        QString name;
        bool placeholder;
    };
    const Case cases[] = {
        {u"Собеседник"_s, true},
        {u"СОБЕСЕДНИК"_s, true},
        {u"  собеседник 7 "_s, true},
        {u"Собеседник 3"_s, true},
        {u"собеседник12"_s, true},
        {u"Собеседник   -1"_s, true},
        {u"Собеседник +7"_s, true},
        {u"\nСобеседник\t2\n"_s, true},
        {u"Собеседник 9223372036854775807"_s, true},
        {u"Собеседник -9223372036854775808"_s, true},
        {u"Собеседник 9223372036854775808"_s, false},     // beyond 64 bits
        {u"Собеседник 12345678901234567890"_s, false},    // twenty digits
        {u"Собеседник 3а"_s, false},
        {u"Собеседник 7а"_s, false},
        {u"Собеседник 1 2"_s, false},
        {u"Собеседник №2"_s, false},
        {u"Собеседник №3"_s, false},
        {u"Собеседник 1.5"_s, false},
        {u"Собеседники"_s, false},
        {u"Собеседник +"_s, false},
        {u"Собеседник +-1"_s, false},
        {u"Собеседник ٣"_s, false},                        // digits other than ASCII
        {u"Мой Собеседник"_s, false},
        {u""_s, false},
        {u"Анна"_s, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isPlaceholderSpeakerName(c.name), c.placeholder) << c.name.toStdString();
        EXPECT_EQ(Speaker::isPlaceholderName(c.name), c.placeholder) << c.name.toStdString();
    }
}

TEST(NameRules, OwnerAliasAndMeaningfulNames)
{
    struct Case {
        QString name;
        bool ownerAlias;
        bool meaningful;
    };
    const Case cases[] = {
        {u"Я"_s, true, false},
        {u"я"_s, true, false},
        {u" Я "_s, true, false},
        {u"\tя\n"_s, true, false},
        {u""_s, false, false},
        {u"   \n"_s, false, false},
        {u"Собеседник 2"_s, false, false},
        {u"собеседник"_s, false, false},
        {u"Анна"_s, false, true},
        {u"  Анна Петрова "_s, false, true},
        {u"Яна"_s, false, true},
        {u"Я Я"_s, false, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isOwnerAlias(c.name), c.ownerAlias) << c.name.toStdString();
        EXPECT_EQ(isMeaningfulSpeakerName(c.name), c.meaningful) << c.name.toStdString();
        EXPECT_EQ(Speaker::isPersonName(c.name), c.meaningful) << c.name.toStdString();
    }
}

TEST(NameRules, UnnamedSpeakerCountSkipsNamedOwnerAndOwnerAlias)
{
    QList<Speaker> speakers = {
        speakerNamed(u"Анна"_s, true),
        speakerNamed(u"Я"_s, true, true),
        speakerNamed(u"Кто-то"_s, false, true),   // the owner's record, whatever its flags
        speakerNamed(u" я "_s),                    // named like the owner
        speakerNamed(u"Собеседник 1"_s),
        speakerNamed(u"Собеседник 2"_s),
    };
    EXPECT_EQ(unnamedSpeakerCount(speakers), 2);
    EXPECT_EQ(unnamedSpeakerCount({}), 0);
}

TEST(NameRules, DerivedNamesOfASpeaker)
{
    Speaker owner = speakerNamed(u"Иван"_s, true, true);
    EXPECT_EQ(owner.displayName(), u"Я"_s);
    Speaker anna = speakerNamed(u"Анна"_s, true);
    EXPECT_EQ(anna.displayName(), u"Анна"_s);

    // Named by a call application and not yet confirmed.
    anna.setServiceAutoName(u"Анна"_s);
    EXPECT_TRUE(anna.isServiceAutoNamed());
    anna.setName(u"анна"_s);   // renamed, even only in case
    EXPECT_FALSE(anna.isServiceAutoNamed());
    anna.setName(u"Анна"_s);
    anna.setIsLocalUser(true);
    EXPECT_FALSE(anna.isServiceAutoNamed());
    anna.setIsLocalUser(false);
    anna.setServiceAutoName(u""_s);   // confirmed
    EXPECT_FALSE(anna.isServiceAutoNamed());

    EXPECT_TRUE(speakerNamed(u"Пётр"_s).hasUnconfirmedName());
    EXPECT_FALSE(speakerNamed(u"Собеседник 4"_s).hasUnconfirmedName());
    EXPECT_FALSE(speakerNamed(u"Пётр"_s, true).hasUnconfirmedName());
    EXPECT_FALSE(speakerNamed(u"Пётр"_s, false, true).hasUnconfirmedName());
}

TEST(NameRules, ProfileDetails)
{
    Speaker person = speakerNamed(u"Анна"_s, true);
    EXPECT_FALSE(person.hasProfileDetails());
    EXPECT_EQ(person.roleAndCompany(), u""_s);
    person.setRole(u" Директор "_s);
    EXPECT_EQ(person.roleAndCompany(), u"Директор"_s);
    EXPECT_TRUE(person.hasProfileDetails());
    person.setCompany(u"Компания"_s);
    EXPECT_EQ(person.roleAndCompany(), u"Директор, Компания"_s);
    person.setRole(u"  "_s);
    EXPECT_EQ(person.roleAndCompany(), u"Компания"_s);

    Speaker other = speakerNamed(u"Олег"_s, true);
    other.setRelationRaw(u"unknown-word"_s);
    EXPECT_TRUE(other.hasProfileDetails());   // stored text, read or not
}

TEST(NameRules, RelationAndOrgProximity)
{
    Speaker person = speakerNamed(u"Анна"_s, true);
    EXPECT_FALSE(person.relation().has_value());
    person.setRelationRaw(u"Manager"_s);
    EXPECT_FALSE(person.relation().has_value());
    person.setRelation(Speaker::Relation::friend_);
    EXPECT_EQ(person.relationRaw(), u"friend"_s);
    person.setRelation(std::nullopt);
    EXPECT_EQ(person.relationRaw(), u""_s);

    struct Case {
        std::optional<Speaker::Relation> relation;
        QString theirs;
        QString ours;
        Speaker::OrgProximity expected;
    };
    using R = Speaker::Relation;
    using P = Speaker::OrgProximity;
    const Case cases[] = {
        {R::client, u"Продажи"_s, u"Продажи"_s, P::unknown},
        {R::colleague, u"Продажи "_s, u"продажи"_s, P::ownTeam},
        {R::colleague, u"Продажи"_s, u"Закупки"_s, P::adjacent},
        {R::colleague, u""_s, u"Закупки"_s, P::unknown},
        {R::colleague, u"Продажи"_s, u"  "_s, P::unknown},
        {std::nullopt, u"Продажи"_s, u"Продажи"_s, P::unknown},
    };
    for (const Case &c : cases) {
        person.setRelation(c.relation);
        person.setDepartment(c.theirs);
        EXPECT_EQ(person.orgProximity(c.ours), c.expected) << c.theirs.toStdString() << " / " << c.ours.toStdString();
    }
    EXPECT_EQ(Speaker::label(P::ownTeam), u"Моя команда"_s);
    EXPECT_EQ(Speaker::label(P::adjacent), u"Смежное подразделение"_s);
    EXPECT_FALSE(Speaker::label(P::unknown).has_value());
}

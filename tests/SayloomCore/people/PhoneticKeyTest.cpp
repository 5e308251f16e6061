#include "people/PhoneticKey.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace Qt::StringLiterals;

namespace {

QStringList indexKeys(const QString &word)
{
    return PhoneticKey::indexKeyList(word);
}

QStringList queryKeys(const QString &written)
{
    return PhoneticKey::queryKeys(written.toLower(), written);
}

} // namespace

TEST(PhoneticKey, IndexKeys)
{
    struct Case {
        QString word;
        QStringList keys;   // sorted
    };
    const Case cases[] = {
        {u"шоколад"_s, {u"≈xokolad"_s, u"≋xkld"_s}},
        {u"shokolad"_s, {u"≈xokolad"_s, u"≋xkld"_s}},
        {u"срм"_s, {u"≈srm"_s, u"≋srm"_s}},
        {u"ёлка"_s, {u"≈yolk"_s}},   // "ё" and "е" are not folded here
        {u"ёлки"_s, {u"≈yolk"_s}},
        {u"елка"_s, {u"≈elk"_s}},
        {u"мм"_s, {u"≈m"_s}},
        {u"ыыы"_s, {u"≈y"_s}},
        {u"12345"_s, {}},
        {u""_s, {}},
        {QString(25, u'а'), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(indexKeys(c.word), c.keys) << c.word.toStdString();
}

TEST(PhoneticKey, VariantsShareKeys)
{
    EXPECT_EQ(PhoneticKey::approximateKey(u"джаз"_s), u"jaz"_s);
    EXPECT_EQ(PhoneticKey::approximateKey(u"jazz"_s), u"jaz"_s);
    EXPECT_EQ(PhoneticKey::approximateKey(u"кофе"_s), u"kof"_s);
    EXPECT_EQ(PhoneticKey::approximateKey(u"coffee"_s), u"kof"_s);
    EXPECT_EQ(PhoneticKey::baseKey(u"кот-2"_s), u"kot2"_s);
    EXPECT_EQ(PhoneticKey::baseKey(u"taxi"_s), u"taksi"_s);   // "ks" after a "k"-less letter
    EXPECT_EQ(PhoneticKey::baseKey(u"kx"_s), u"ks"_s);        // "ks" after "k" adds only "s"
    EXPECT_EQ(PhoneticKey::skeletonKey(u"Шоколадка"_s), u"xkldk"_s);
}

TEST(PhoneticKey, QueryKeys)
{
    EXPECT_EQ(queryKeys(u"shokolad"_s), (QStringList{u"≈xokolad"_s, u"≋xkld"_s}));
    EXPECT_EQ(queryKeys(u"шоколад"_s), QStringList{u"≈xokolad"_s});   // skeleton of 4 under its minimum of 5
    EXPECT_EQ(queryKeys(u"CRM"_s), (QStringList{u"≈krm"_s, u"≋krm"_s, u"≋srm"_s}));
    EXPECT_EQ(queryKeys(u"кот"_s), QStringList{u"≈kot"_s});
    EXPECT_EQ(queryKeys(u"ВТБ"_s), (QStringList{u"≈vtb"_s, u"≋vtb"_s}));   // an abbreviation: minimum 3
    EXPECT_TRUE(queryKeys(u"2024"_s).isEmpty());
}

TEST(PhoneticKey, MinimumLengths)
{
    EXPECT_EQ(PhoneticKey::looseMinimumLength(u"crm"_s, u"crm"_s), 3);
    EXPECT_EQ(PhoneticKey::looseMinimumLength(u""_s, u""_s), 3);
    EXPECT_EQ(PhoneticKey::looseMinimumLength(u"втб"_s, u"ВТБ"_s), 3);
    EXPECT_EQ(PhoneticKey::looseMinimumLength(u"кот"_s, u"кот"_s), std::nullopt);
    EXPECT_EQ(PhoneticKey::looseMinimumLength(u"кошка"_s, u"Кошка"_s), 5);
    EXPECT_EQ(PhoneticKey::looseMinimumLength(u"втб"_s, u"втб"_s), 3);
}

TEST(PhoneticKey, LatinKeyAndSkeleton)
{
    EXPECT_EQ(PhoneticKey::latinKey(u"crm"_s), u"srm"_s);
    EXPECT_EQ(PhoneticKey::latinKey(u"High"_s), u"cjc"_s);
    EXPECT_EQ(PhoneticKey::latinKey(u"ab"_s), std::nullopt);          // key of one character
    EXPECT_EQ(PhoneticKey::latinKey(u"abcdefg"_s), std::nullopt);     // seven characters
    EXPECT_EQ(PhoneticKey::latinKey(u"срм"_s), std::nullopt);         // not ASCII
    EXPECT_EQ(PhoneticKey::latinKey(u"a-b-c"_s), std::nullopt);
    EXPECT_EQ(PhoneticKey::latinKey(u"r2d2"_s), u"r2d2"_s);
    EXPECT_EQ(PhoneticKey::consonantSkeleton(u"kot"_s), std::nullopt);
    EXPECT_EQ(PhoneticKey::consonantSkeleton(u"strength"_s), std::nullopt);   // seven consonants
    EXPECT_EQ(PhoneticKey::dropTrailingVowels(u"ya"_s), u"ya"_s);
    EXPECT_EQ(PhoneticKey::dropTrailingVowels(u"kofeia"_s), u"kofe"_s);
}

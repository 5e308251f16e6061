#include "ZipFixtures.h"

#include "attachments/ZipArchive.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using testing::rawZip;
using testing::zipPackage;

TEST(ZipArchive, FewerThanTwentyTwoBytesAreNoArchive)
{
    EXPECT_FALSE(ZipArchive::fromData(QByteArray(21, '\0')).has_value());
    QByteArray endRecord("PK\x05\x06", 4);
    endRecord.append(QByteArray(18, '\0'));
    const auto archive = ZipArchive::fromData(endRecord);
    ASSERT_TRUE(archive.has_value());
    EXPECT_TRUE(archive->entries().isEmpty());
}

TEST(ZipArchive, ListsAndReadsEntriesOfAPackage)
{
    const auto archive = ZipArchive::fromData(zipPackage({{u"a.xml"_s, "first"}, {u"папка/б.xml"_s, "второй"}}));
    ASSERT_TRUE(archive.has_value());
    const auto entries = archive->entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].name, u"a.xml"_s);
    EXPECT_EQ(entries[1].name, u"папка/б.xml"_s);
    EXPECT_EQ(entries[1].uncompressedSize, QByteArray("второй").size());
    EXPECT_EQ(archive->read(u"a.xml"_s), QByteArray("first"));
    EXPECT_EQ(archive->read(u"папка/б.xml"_s), QByteArray("второй"));
    EXPECT_FALSE(archive->read(u"missing.xml"_s).has_value());
}

TEST(ZipArchive, NamesCompareAfterCanonicalComposition)
{
    // "й" written decomposed (и + combining breve) in the package, asked for composed.
    const QString decomposed = u"и\u0306.xml"_s;
    const auto archive = ZipArchive::fromData(zipPackage({{decomposed, "x"}}));
    ASSERT_TRUE(archive.has_value());
    EXPECT_EQ(archive->read(u"й.xml"_s), QByteArray("x"));
}

TEST(ZipArchive, TheFirstEntryOfANameWinsEvenWhenItCannotBeRead)
{
    const QByteArray bytes = rawZip({{u"part.xml"_s, "broken", 100}, {u"part.xml"_s, "good"}});
    const auto archive = ZipArchive::fromData(bytes);
    ASSERT_TRUE(archive.has_value());
    ASSERT_EQ(archive->entries().size(), 2);
    EXPECT_FALSE(archive->read(u"part.xml"_s).has_value());
    EXPECT_EQ(archive->extract(archive->entries()[1]), QByteArray("good"));
}

TEST(ZipArchive, DeclaredSizesThatLieGiveNothing)
{
    struct Case {
        const char *label;
        qint64 declared;
    };
    for (const Case &c : {Case{"larger than the stream", 5000}, Case{"smaller than the stream", 3}}) {
        SCOPED_TRACE(c.label);
        const QByteArray content(1000, 'a');
        const auto archive = ZipArchive::fromData(rawZip({{u"x.xml"_s, content, c.declared}}));
        ASSERT_TRUE(archive.has_value());
        EXPECT_FALSE(archive->read(u"x.xml"_s).has_value());
    }
    const auto honest = ZipArchive::fromData(rawZip({{u"x.xml"_s, QByteArray(1000, 'a')}}));
    EXPECT_EQ(honest->read(u"x.xml"_s), QByteArray(1000, 'a'));
}

TEST(ZipArchive, EntriesDeclaredAboveSixtyFourMebibytesAreRefused)
{
    const QByteArray content(ZipArchive::maxEntrySize + 1, '\0');
    const auto archive = ZipArchive::fromData(zipPackage({{u"big.bin"_s, content}}));
    ASSERT_TRUE(archive.has_value());
    EXPECT_FALSE(archive->read(u"big.bin"_s).has_value());
    const QByteArray atLimit(ZipArchive::maxEntrySize, '\0');
    const auto accepted = ZipArchive::fromData(zipPackage({{u"big.bin"_s, atLimit}}));
    const auto bytes = accepted->read(u"big.bin"_s);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), ZipArchive::maxEntrySize);
}

TEST(ZipArchive, ThousandsOfRecordsOverOneStreamEndQuickly)
{
    const QByteArray bytes = rawZip({{u"ppt/slides/slide1.xml"_s, QByteArray(4096, 'x')}}, 5000);
    QElapsedTimer timer;
    timer.start();
    const auto archive = ZipArchive::fromData(bytes);
    ASSERT_TRUE(archive.has_value());
    const auto entries = archive->entries();
    qsizetype readable = 0;
    archive->extractEach(entries, [&](const ZipArchive::Entry &, const std::optional<QByteArray> &data) {
        if (data)
            ++readable;
    });
    EXPECT_LE(entries.size(), 5001);
    EXPECT_GE(readable, 1);
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST(ZipArchive, GarbageGivesNoEntries)
{
    EXPECT_TRUE(ZipArchive::fromData(QByteArray(4096, 'z'))->entries().isEmpty());
}

// Random damage to a real package: every outcome is an answer, never a crash or a hang.
TEST(ZipArchive, SurvivesRandomDamage)
{
    const QByteArray package = zipPackage({{u"word/document.xml"_s, QByteArray(3000, 'w')}, {u"b"_s, "bb"}});
    quint32 seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int round = 0; round < 2000; ++round) {
        QByteArray damaged = package;
        for (int flips = 0; flips < 1 + int(next() % 8); ++flips)
            damaged[qsizetype(next() % quint32(damaged.size()))] = char(next() & 0xff);
        if (const auto archive = ZipArchive::fromData(damaged)) {
            for (const auto &entry : archive->entries())
                (void)archive->extract(entry);
        }
    }
    SUCCEED();
}

} // namespace
} // namespace sayloom

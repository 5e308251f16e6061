// The manifest and the fact log as they travel in the repository.

#include "shareddirectory/SharedDirectory.h"

#include "DirectoryFixtures.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using SharedDirectory::FactKind;

namespace {

QByteArray manifestText(const char *format, int version)
{
    return QByteArray("{\"format\":\"") + format + "\",\"version\":" + QByteArray::number(version)
        + ",\"keyVersion\":1,\"salt\":\"ab\\/c+==\"}";
}

} // namespace

TEST(SharedDirectoryFormat, ManifestVersionsAndFormats)
{
    struct Case {
        const char *format;
        int version;
        std::optional<QString> error; // none: decodes
    };
    const Case cases[] = {
        {"sayloom.directory", 1, std::nullopt},
        {"sayloom.directory", 0, std::nullopt},
        {"sayloom.directory", -1, std::nullopt},
        {"sayloom.directory", 2, u"Каталог создан более новой версией приложения (формат 2). Обновите Sayloom."_s},
        {"sayloom.voiceprints", 7, u"Это не каталог голосовых отпечатков Sayloom."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.version));
        if (!c.error) {
            const SharedDirectory::DirectoryManifest manifest = SharedDirectory::decodeManifest(manifestText(c.format, c.version));
            EXPECT_EQ(manifest.version, c.version);
            EXPECT_EQ(manifest.salt, u"ab/c+=="_s);
            continue;
        }
        try {
            SharedDirectory::decodeManifest(manifestText(c.format, c.version));
            ADD_FAILURE() << "decoded";
        } catch (const SharedDirectory::DirectoryError &error) {
            EXPECT_EQ(error.message(), *c.error);
        }
    }
    EXPECT_THROW(SharedDirectory::decodeManifest("{\"format\":\"sayloom.directory\",\"version\":1}"), SimpleError);
    EXPECT_THROW(SharedDirectory::decodeManifest("not json"), SimpleError);
}

TEST(SharedDirectoryFormat, ManifestIsWrittenSortedWithEscapedSlashes)
{
    const SharedDirectory::DirectoryManifest manifest{u"sayloom.directory"_s, 1, 1, u"a/b+AAAAAAAAAAAAAAAAAA=="_s};
    const QByteArray bytes = SharedDirectory::encodeManifest(manifest);
    EXPECT_TRUE(bytes.contains("a\\/b+"));
    EXPECT_LT(bytes.indexOf("\"format\""), bytes.indexOf("\"keyVersion\""));
    EXPECT_LT(bytes.indexOf("\"keyVersion\""), bytes.indexOf("\"salt\""));
    EXPECT_LT(bytes.indexOf("\"salt\""), bytes.indexOf("\"version\""));
    EXPECT_EQ(SharedDirectory::decodeManifest(bytes), manifest);
}

TEST(SharedDirectoryFormat, FactLinesKeptOrDropped)
{
    const QByteArray record = "\"record\":\"00000000-0000-4000-8000-000000000001\"";
    struct Case {
        const char *name;
        QByteArray line;
        bool kept;
    };
    const Case cases[] = {
        {"print without hash", "{\"t\":\"print\",\"at\":\"2025-03-01T10:20:30Z\"," + record + ",\"emb\":\"AAAAAA==\"}", false},
        {"unknown kind voiceprint", "{\"t\":\"voiceprint\",\"at\":\"2025-03-01T10:20:30Z\"," + record + ",\"emb\":\"AA==\",\"hash\":\"x\"}", false},
        {"print complete", "{\"t\":\"print\",\"at\":\"2025-03-01T10:20:30Z\"," + record + ",\"emb\":\"AA==\",\"hash\":\"x\"}", true},
        {"alias blank", "{\"t\":\"alias\",\"at\":\"2025-03-01T10:20:30Z\"," + record + ",\"label\":\"  \\n\"}", false},
        {"alias", "{\"t\":\"alias\",\"at\":\"2025-03-01T10:20:30Z\"," + record + ",\"label\":\"Анна\"}", true},
        {"profile empty role", "{\"t\":\"profile\",\"at\":\"2025-03-01T10:20:30Z\"," + record + ",\"role\":\"\"}", true},
        {"profile nothing", "{\"t\":\"profile\",\"at\":\"2025-03-01T10:20:30Z\"," + record + ",\"role\":null}", false},
        {"same a equals b", "{\"t\":\"same\",\"at\":\"2025-03-01T10:20:30Z\",\"a\":\"00000000-0000-4000-8000-000000000001\",\"b\":\"00000000-0000-4000-8000-000000000001\"}", false},
        {"distinct lower case ids", "{\"t\":\"distinct\",\"at\":\"2025-03-01T10:20:30Z\",\"a\":\"0000000a-0000-4000-8000-000000000001\",\"b\":\"0000000b-0000-4000-8000-000000000001\"}", true},
        {"revoke record only", "{\"t\":\"revoke\",\"at\":\"2025-03-01T10:20:30Z\"," + record + "}", true},
        {"fractional at", "{\"t\":\"revoke\",\"at\":\"2025-03-01T10:20:30.5Z\"," + record + "}", false},
        {"bad uuid", "{\"t\":\"revoke\",\"at\":\"2025-03-01T10:20:30Z\",\"record\":\"nope\"}", false},
        {"no at", "{\"t\":\"revoke\"," + record + "}", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SharedDirectory::decodeFacts(c.line).size(), c.kept ? 1 : 0);
    }
}

TEST(SharedDirectoryFormat, BadMiddleLineAndMissingFinalLineFeed)
{
    const QByteArray text = "{\"t\":\"revoke\",\"at\":\"2025-03-01T10:20:30Z\",\"record\":\"00000000-0000-4000-8000-000000000001\"}\n"
                            "not json\n\n\n"
                            "{\"t\":\"revoke\",\"at\":\"2025-03-01T10:20:30Z\",\"record\":\"00000000-0000-4000-8000-000000000003\"}";
    const QList<SharedDirectory::Fact> facts = SharedDirectory::decodeFacts(text);
    ASSERT_EQ(facts.size(), 2);
    EXPECT_EQ(facts[0].record, fixedUuid(1));
    EXPECT_EQ(facts[1].record, fixedUuid(3));
}

TEST(SharedDirectoryFormat, FactsRoundTripInWholeSecondsWithSortedKeys)
{
    EXPECT_TRUE(SharedDirectory::encodeFacts({}).isEmpty());
    EXPECT_TRUE(SharedDirectory::decodeFacts({}).isEmpty());
    SharedDirectory::Fact fact = printFact(fixedUuid(1), axis(0));
    fact.at = Date(1740824430.75); // 2025-03-01T10:20:30.75Z
    fact.label = u"a/b"_s;
    const QByteArray bytes = SharedDirectory::encodeFacts({fact, aliasFact(fixedUuid(2), u"Анна"_s)});
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_TRUE(lines[0].startsWith("{\"at\":\"2025-03-01T10:20:30Z\",\"emb\":"));
    EXPECT_TRUE(lines[0].contains("\"label\":\"a\\/b\""));
    EXPECT_TRUE(lines[0].endsWith("\"t\":\"print\"}"));
    const QList<SharedDirectory::Fact> back = SharedDirectory::decodeFacts(bytes);
    ASSERT_EQ(back.size(), 2);
    fact.at = Date(1740824430);
    EXPECT_EQ(back[0], fact);
    EXPECT_EQ(back[1].label, u"Анна"_s);
}

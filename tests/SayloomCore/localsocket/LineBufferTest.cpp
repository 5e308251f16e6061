// The framing of newline-delimited messages shared by the local socket listeners and programs.

#include "localsocket/MCPBridge.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

TEST(LineBufferTest, SplitsOnlyAtLineFeeds)
{
    struct Case {
        const char *name;
        QList<QByteArray> chunks;
        QStringList lines;
    };
    const QList<Case> cases{
        {"acrossChunks", {"a\nb", "c\n"}, {u"a"_s, u"bc"_s}},
        {"emptyLines", {"\n\n"}, {QString(), QString()}},
        {"carriageReturnStays", {"x\r\n"}, {u"x\r"_s}},
        {"invalidUtf8Repaired", {"a\xff" "b\n"}, {u"a\uFFFDb"_s}},
        {"noLineFeedYet", {"partial"}, {}},
        {"cyrillicSplitInside", {"\xd0", "\xb6\n"}, {u"ж"_s}},
    };
    for (const Case &testCase : cases) {
        MCPBridge::LineBuffer buffer;
        QStringList lines;
        for (const QByteArray &chunk : testCase.chunks)
            lines += buffer.append(chunk);
        EXPECT_EQ(lines, testCase.lines) << testCase.name;
        EXPECT_FALSE(buffer.overflowed()) << testCase.name;
    }
}

TEST(LineBufferTest, AnUnterminatedRemainderAboveTheCapStopsTheReader)
{
    MCPBridge::LineBuffer exact;
    EXPECT_TRUE(exact.append(QByteArray(MCPBridge::LineBuffer::cap, 'x')).isEmpty());
    EXPECT_FALSE(exact.overflowed());
    EXPECT_EQ(exact.append("\n"), QStringList{QString(MCPBridge::LineBuffer::cap, u'x')});

    MCPBridge::LineBuffer over;
    const QStringList completed = over.append("done\n" + QByteArray(MCPBridge::LineBuffer::cap + 1, 'y'));
    EXPECT_EQ(completed, QStringList{u"done"_s});
    EXPECT_TRUE(over.overflowed());
    EXPECT_TRUE(over.append("more\n").isEmpty());
}

TEST(LineBufferTest, ConnectingWhereNobodyListensNamesTheCall)
{
    try {
        ::close(MCPBridge::connect(u"/nonexistent-folder/mcp.sock"_s));
        FAIL() << "connected";
    } catch (const MCPBridge::BridgeError &error) {
        EXPECT_EQ(error.call(), u"connect"_s);
        EXPECT_TRUE(error.message().startsWith(u"connect не удался: "_s));
        EXPECT_TRUE(error.message().endsWith(u"(errno %1)"_s.arg(ENOENT)));
    }
}

} // namespace
} // namespace sayloom

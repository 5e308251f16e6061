#include "framing/BridgeLineReader.h"
#include "framing/NativeMessagingFrame.h"
#include "protocol/BrowserBridge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace sayloom {
namespace {

QByteArray frame(const QByteArray &payload, std::uint32_t length)
{
    QByteArray bytes(4, Qt::Uninitialized);
    std::memcpy(bytes.data(), &length, 4);
    return bytes + payload;
}

QByteArray frame(const QByteArray &payload)
{
    return frame(payload, std::uint32_t(payload.size()));
}

TEST(NativeMessagingFrame, EncodesUpToTheOutgoingLimit)
{
    EXPECT_EQ(NativeMessagingFrame::encode("ab"), frame("ab"));
    const auto largest = NativeMessagingFrame::encode(QByteArray(1048576, 'x'));
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->size(), 1048580);
    EXPECT_FALSE(NativeMessagingFrame::encode(QByteArray(1048577, 'x')));
}

TEST(NativeMessagingFrame, ReaderJoinsSplitInputAndSplitsMergedInput)
{
    NativeMessagingFrame::Reader reader(BrowserBridge::maxMessageBytes);
    const QByteArray stream = frame("first") + frame("") + frame("third");
    // Byte by byte: nothing until a frame is whole, the length's own bytes included.
    QList<QByteArray> payloads;
    for (qsizetype i = 0; i < stream.size(); ++i)
        payloads += reader.append(stream.mid(i, 1));
    EXPECT_EQ(payloads, (QList<QByteArray>{"first", "", "third"}));

    NativeMessagingFrame::Reader merged(BrowserBridge::maxMessageBytes);
    EXPECT_EQ(merged.append(stream), (QList<QByteArray>{"first", "", "third"}));
    EXPECT_TRUE(merged.append(frame("partial").left(6)).isEmpty());
    EXPECT_EQ(merged.append(frame("partial").mid(6)), QList<QByteArray>{"partial"});
    EXPECT_FALSE(merged.overflowed());
}

TEST(NativeMessagingFrame, ReaderAcceptsTheLimitAndOverflowsForGoodAboveIt)
{
    NativeMessagingFrame::Reader atLimit(262144);
    const auto accepted = atLimit.append(frame(QByteArray(262144, 'x')));
    ASSERT_EQ(accepted.size(), 1);
    EXPECT_EQ(accepted.front().size(), 262144);

    NativeMessagingFrame::Reader reader(262144);
    // A whole frame, then an oversized length in the same append: the frame still comes back.
    EXPECT_EQ(reader.append(frame("ok") + frame({}, 262145)), QList<QByteArray>{"ok"});
    EXPECT_TRUE(reader.overflowed());
    EXPECT_TRUE(reader.append(frame("later")).isEmpty());
    EXPECT_TRUE(reader.overflowed());
}

struct LineCase {
    const char *name;
    qsizetype limit;
    QList<QByteArray> appends;
    QList<QByteArray> lines;
    bool overflowed;
};

void PrintTo(const LineCase &example, std::ostream *stream)
{
    *stream << example.name;
}

class LineReader : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReader, SplitsAtLineFeeds)
{
    const LineCase &example = GetParam();
    BridgeLineReader reader(example.limit);
    QList<QByteArray> lines;
    for (const QByteArray &bytes : example.appends)
        lines += reader.append(bytes);
    EXPECT_EQ(lines, example.lines);
    EXPECT_EQ(reader.overflowed(), example.overflowed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineReader,
    ::testing::Values(LineCase{"emptyLinesSkipped", 100, {"a\n\nb\n"}, {"a", "b"}, false},
                      LineCase{"carriageReturnKept", 100, {"a\r\n"}, {"a\r"}, false},
                      LineCase{"unfinishedStaysPending", 100, {"abc"}, {}, false},
                      LineCase{"splitAcrossAppends", 100, {"a", "b\nc", "\n"}, {"ab", "c"}, false},
                      LineCase{"mergedLines", 100, {"one\ntwo\nthree\n"}, {"one", "two", "three"}, false},
                      LineCase{"remainderAboveLimit", 3, {"abcd"}, {}, true},
                      LineCase{"longLineWithItsEnd", 3, {"abcd\n"}, {"abcd"}, false},
                      LineCase{"remainderAtLimit", 3, {"abc"}, {}, false},
                      LineCase{"linesBeforeOverflow", 3, {"ab\nabcd"}, {"ab"}, true},
                      LineCase{"overflowIsFinal", 3, {"abcd", "x\n"}, {}, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace sayloom

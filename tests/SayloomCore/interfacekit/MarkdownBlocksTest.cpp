#include "interfacekit/MarkdownBlocks.h"

#include <gtest/gtest.h>

using namespace sayloom;
using Kind = MarkdownBlock::Kind;

namespace {

QList<MarkdownBlock> read(const char *markdown)
{
    std::optional<QList<MarkdownBlock>> blocks = MarkdownBlocks::blocks(QString::fromUtf8(markdown));
    EXPECT_TRUE(blocks.has_value());
    return blocks.value_or(QList<MarkdownBlock>{});
}

QString text(const MarkdownBlock &block)
{
    QString result;
    for (const MarkdownPiece &piece : block.pieces)
        result += piece.text;
    return result;
}

QStringList markers(const QList<MarkdownBlock> &blocks)
{
    QStringList result;
    for (const MarkdownBlock &block : blocks)
        result.append(block.kind == Kind::listItem && !block.isContinuation ? MarkdownBlocks::listMarker(block) : QString());
    return result;
}

} // namespace

TEST(MarkdownBlocks, TypographicBulletsBecomeListLines)
{
    const struct {
        const char *line;
        const char *normalized;
    } cases[] = {{"• раз", "- раз"}, {"— раз", "- раз"}, {"– раз", "- раз"}, {"· раз", "- раз"},
                 {"  • раз", "  - раз"}, {"\t• раз", "\t• раз"}, {"•раз", "•раз"}, {"текст • нет", "текст • нет"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(MarkdownBlocks::normalizedBulletLine(QString::fromUtf8(c.line)), QString::fromUtf8(c.normalized));
    }
    EXPECT_EQ(MarkdownBlocks::normalized(QStringLiteral("• а\n\n— б")), QStringLiteral("- а\n\n- б"));
    // Bullets read as the list that dashes make.
    const QList<MarkdownBlock> typographic = read("• один\n• два");
    ASSERT_EQ(typographic.size(), 2);
    EXPECT_EQ(markers(typographic), (QStringList{"•\t", "•\t"}));
    EXPECT_EQ(text(typographic[1]), QStringLiteral("два"));
    EXPECT_EQ(read("- один\n- два").size(), 2);
}

TEST(MarkdownBlocks, ListsNestAndNumber)
{
    const QList<MarkdownBlock> nested = read("- a\n  - b\n    - c\n      - d");
    EXPECT_EQ(markers(nested), (QStringList{"•\t", "◦\t", "▪\t", "▪\t"}));
    EXPECT_EQ(nested[1].style.headIndent, 2 * 1.2);
    EXPECT_EQ(nested[1].style.firstLineHeadIndent, 1.2);
    EXPECT_EQ(nested[1].style.tabStop, 2 * 1.2);
    const QList<MarkdownBlock> ordered = read("1. раз\n2. два\n3. три");
    EXPECT_EQ(markers(ordered), (QStringList{"1.\t", "2.\t", "3.\t"}));
    EXPECT_EQ(ordered[0].style.headIndent, 1.4);
    EXPECT_EQ(ordered[0].style.firstLineHeadIndent, 0);
    EXPECT_EQ(markers(read("3. раз\n4. два")), (QStringList{"3.\t", "4.\t"}));
    // Two paragraphs of one item: one marker, the second at the hanging indent.
    const QList<MarkdownBlock> twoParagraphs = read("- первый\n\n  второй\n- следующий");
    ASSERT_EQ(twoParagraphs.size(), 3);
    EXPECT_EQ(markers(twoParagraphs), (QStringList{"•\t", "", "•\t"}));
    EXPECT_TRUE(twoParagraphs[1].isContinuation);
    EXPECT_EQ(twoParagraphs[1].style.firstLineHeadIndent, 1.2);
    // Task lists keep their boxes.
    const QList<MarkdownBlock> tasks = read("- [x] готово\n- [ ] нет");
    EXPECT_EQ(tasks[0].taskChecked, true);
    EXPECT_EQ(tasks[1].taskChecked, false);
}

TEST(MarkdownBlocks, TablesHeadingsCodeAndBreaks)
{
    const QList<MarkdownBlock> table = read("| A | B |\n|---|---|\n| 1 | 2 |\n\nПосле");
    ASSERT_EQ(table.size(), 5);
    EXPECT_EQ(table[0].kind, Kind::tableCell);
    EXPECT_TRUE(table[0].isTableHeader);
    EXPECT_EQ(table[0].tableRowID, table[1].tableRowID);
    EXPECT_NE(table[1].tableRowID, table[2].tableRowID);
    EXPECT_FALSE(table[2].isTableHeader);
    EXPECT_EQ(table[3].style.spaceAfter, 0.5);   // the end of the table group
    EXPECT_EQ(table[0].style.spaceAfter, 0.15);
    EXPECT_EQ(table[4].style.spaceAfter, 0);     // the last block

    const QList<MarkdownBlock> headed = read("# Один\n\nтекст\n\n#### Четыре");
    EXPECT_EQ(headed[0].kind, Kind::heading);
    EXPECT_EQ(headed[0].style.spaceBefore, 0);   // the first block
    EXPECT_EQ(headed[2].style.spaceBefore, 0.8);
    EXPECT_EQ(headed[2].headingLevel, 4);

    const QList<MarkdownBlock> code = read("```\nраз\nдва\n```");
    ASSERT_EQ(code.size(), 1);
    EXPECT_EQ(code[0].kind, Kind::codeBlock);
    EXPECT_EQ(text(code[0]), QStringLiteral("раз\nдва\n"));
    EXPECT_EQ(code[0].style.headIndent, 1);

    const QList<MarkdownBlock> broken = read("раз\n\n---\n\nдва");
    ASSERT_EQ(broken.size(), 3);
    EXPECT_EQ(broken[1].kind, Kind::thematicBreak);
    EXPECT_EQ(broken[1].style.spaceBefore, 0.4);

    const QList<MarkdownBlock> quote = read("> цитата");
    EXPECT_EQ(quote[0].kind, Kind::blockQuote);
}

TEST(MarkdownBlocks, InlineStylesLinksHtmlAndImages)
{
    const QList<MarkdownBlock> styled = read("**ж** *к* `код` ~~зачёркнуто~~ [ссылка](https://example.org)");
    ASSERT_EQ(styled.size(), 1);
    QList<MarkdownPiece> pieces;
    for (const MarkdownPiece &piece : styled[0].pieces) {
        if (!piece.text.trimmed().isEmpty())
            pieces.append(piece);
    }
    ASSERT_EQ(pieces.size(), 5);
    EXPECT_TRUE(pieces[0].strong);
    EXPECT_TRUE(pieces[1].emphasized);
    EXPECT_TRUE(pieces[2].code);
    EXPECT_TRUE(pieces[3].strikethrough);
    EXPECT_EQ(pieces[4].link, QStringLiteral("https://example.org"));
    // Autolinks become links; raw HTML stays text; an image leaves its description.
    EXPECT_EQ(read("см. https://example.org")[0].pieces.last().link, QStringLiteral("https://example.org"));
    EXPECT_EQ(text(read("<b>жирный</b>")[0]), QStringLiteral("<b>жирный</b>"));
    EXPECT_EQ(text(read("<script>alert(1)</script>")[0]), QStringLiteral("<script>alert(1)</script>"));
    EXPECT_EQ(text(read("![схема](file:///etc/passwd)")[0]), QStringLiteral("схема"));
    // Blank texts give nothing.
    EXPECT_TRUE(read("").isEmpty());
    EXPECT_TRUE(read("  \n\n   ").isEmpty());
}

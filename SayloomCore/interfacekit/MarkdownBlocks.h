#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace sayloom {

// Markdown (GitHub-flavoured: tables, strikethrough, autolinks, task lists) read into blocks of
// styled runs, ready to be written into one selectable text: every block is one paragraph with its
// spacing and indents, list items carry their markers, table cells of one row stand on one line.
// Raw HTML stays text and images are never loaded (their description stands in their place).
struct MarkdownPiece {
    QString text;
    bool emphasized = false;
    bool strong = false;
    bool code = false;
    bool strikethrough = false;
    std::optional<QString> link;
    bool operator==(const MarkdownPiece &) const = default;
};

// Spacing and indents of one block, in multiples of the base font size.
struct MarkdownBlockStyle {
    double spaceBefore = 0;
    double spaceAfter = 0;
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    std::optional<double> tabStop;
    bool operator==(const MarkdownBlockStyle &) const = default;
};

struct MarkdownBlock {
    enum class Kind { listItem, paragraph, heading, codeBlock, blockQuote, tableCell, thematicBreak };
    Kind kind = Kind::paragraph;
    bool ordered = false;     // of a list item
    int headingLevel = 0;     // of a heading, 1 ... 6
    qint64 listLevel = 0;
    int ordinal = 1;
    std::optional<int> listItemID;
    std::optional<int> tableRowID;
    bool isTableHeader = false;
    std::optional<bool> taskChecked;   // a task list item's box
    QList<MarkdownPiece> pieces;
    bool isContinuation = false;   // a later paragraph of a list item already marked
    MarkdownBlockStyle style;
};

namespace MarkdownBlocks {

// Lines beginning (after leading spaces) with "— ", "– ", "• " or "· " become "- " list lines.
QString normalizedBulletLine(QStringView line);
QString normalized(const QString &markdown);
// The blocks of a Markdown text after normalisation, filtered, with continuation flags and
// styles; none when the parser fails (the caller then shows the normalised text unstyled).
std::optional<QList<MarkdownBlock>> blocks(const QString &markdown);
// "1.\t" for an ordered item, the bullet of its level ("•", "◦", "▪") and a tab otherwise.
QString listMarker(const MarkdownBlock &block);

} // namespace MarkdownBlocks

} // namespace sayloom

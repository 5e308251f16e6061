#include "interfacekit/MarkdownBlocks.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <QSet>

#include <algorithm>
#include <cstring>
#include <memory>

namespace sayloom::MarkdownBlocks {

namespace {

bool isGroupKind(MarkdownBlock::Kind kind, int group)
{
    return (group == 1 && kind == MarkdownBlock::Kind::listItem) || (group == 2 && kind == MarkdownBlock::Kind::tableCell);
}

int groupOf(MarkdownBlock::Kind kind)
{
    return isGroupKind(kind, 1) ? 1 : isGroupKind(kind, 2) ? 2 : 0;
}

bool isType(cmark_node *node, const char *name)
{
    const char *type = cmark_node_get_type_string(node);
    return type && std::strcmp(type, name) == 0;
}

// The block path of the leaf being read, outermost first.
struct Context {
    qint64 listLevel = 0;
    bool innermostListOrdered = false;
    int ordinal = 1;
    std::optional<int> listItemID;
    std::optional<int> tableRowID;
    bool isTableHeader = false;
    bool inBlockQuote = false;
    std::optional<bool> taskChecked;
};

struct InlineStyle {
    bool emphasized = false;
    bool strong = false;
    bool strikethrough = false;
    std::optional<QString> link;
};

class Reader {
public:
    QList<MarkdownBlock> blocks;

    void readBlock(cmark_node *node, const Context &context)
    {
        const cmark_node_type type = cmark_node_get_type(node);
        switch (type) {
        case CMARK_NODE_DOCUMENT:
            readChildren(node, context);
            return;
        case CMARK_NODE_BLOCK_QUOTE: {
            Context inner = context;
            inner.inBlockQuote = true;
            readChildren(node, inner);
            return;
        }
        case CMARK_NODE_LIST: {
            Context inner = context;
            inner.listLevel += 1;
            inner.innermostListOrdered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
            int ordinal = inner.innermostListOrdered ? cmark_node_get_list_start(node) : 1;
            for (cmark_node *item = cmark_node_first_child(node); item; item = cmark_node_next(item)) {
                Context itemContext = inner;
                itemContext.ordinal = inner.innermostListOrdered ? ordinal : 1;
                itemContext.listItemID = ++m_identity;
                itemContext.taskChecked.reset();
                if (isType(item, "tasklist"))
                    itemContext.taskChecked = cmark_gfm_extensions_get_tasklist_item_checked(item);
                readChildren(item, itemContext);
                ++ordinal;
            }
            return;
        }
        case CMARK_NODE_ITEM:
            readChildren(node, context);
            return;
        case CMARK_NODE_CODE_BLOCK:
            leaf(MarkdownBlock::Kind::codeBlock, context, 0).pieces.append(piece(QString::fromUtf8(cmark_node_get_literal(node)), {}, false));
            return;
        case CMARK_NODE_HTML_BLOCK:
            // Raw HTML is shown as the text it is.
            leaf(MarkdownBlock::Kind::paragraph, context, 0).pieces.append(piece(QString::fromUtf8(cmark_node_get_literal(node)).trimmed(), {}, false));
            return;
        case CMARK_NODE_PARAGRAPH:
            readInlines(node, leaf(MarkdownBlock::Kind::paragraph, context, 0), {});
            return;
        case CMARK_NODE_HEADING:
            readInlines(node, leaf(MarkdownBlock::Kind::heading, context, cmark_node_get_heading_level(node)), {});
            return;
        case CMARK_NODE_THEMATIC_BREAK:
            leaf(MarkdownBlock::Kind::thematicBreak, context, 0).pieces.append(piece(QString(), {}, false));
            return;
        default:
            break;
        }
        if (isType(node, "table")) {
            for (cmark_node *row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
                Context rowContext = context;
                rowContext.tableRowID = ++m_identity;
                rowContext.isTableHeader = cmark_gfm_extensions_get_table_row_is_header(row) != 0;
                for (cmark_node *cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell))
                    readInlines(cell, leaf(MarkdownBlock::Kind::tableCell, rowContext, 0), {});
            }
            return;
        }
        // Anything else (footnote definitions, unknown extension blocks): its children, if any.
        readChildren(node, context);
    }

private:
    void readChildren(cmark_node *node, const Context &context)
    {
        for (cmark_node *child = cmark_node_first_child(node); child; child = cmark_node_next(child))
            readBlock(child, context);
    }

    MarkdownBlock &leaf(MarkdownBlock::Kind kind, const Context &context, int headingLevel)
    {
        MarkdownBlock block;
        block.kind = kind;
        block.headingLevel = headingLevel;
        if (kind == MarkdownBlock::Kind::paragraph && context.inBlockQuote)
            block.kind = MarkdownBlock::Kind::blockQuote;
        block.listLevel = context.listLevel;
        block.ordinal = context.listItemID ? context.ordinal : 1;
        block.listItemID = context.listItemID;
        block.tableRowID = context.tableRowID;
        block.isTableHeader = context.isTableHeader;
        block.taskChecked = context.taskChecked;
        if (block.listLevel > 0
            && (block.kind == MarkdownBlock::Kind::paragraph || block.kind == MarkdownBlock::Kind::blockQuote
                || block.kind == MarkdownBlock::Kind::thematicBreak)) {
            block.kind = MarkdownBlock::Kind::listItem;
            block.ordered = context.innermostListOrdered;
        }
        blocks.append(block);
        return blocks.last();
    }

    static MarkdownPiece piece(const QString &text, const InlineStyle &style, bool code)
    {
        return {text, style.emphasized, style.strong, code, style.strikethrough, style.link};
    }

    void readInlines(cmark_node *parent, MarkdownBlock &block, const InlineStyle &style)
    {
        for (cmark_node *node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
            InlineStyle inner = style;
            switch (cmark_node_get_type(node)) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_HTML_INLINE:
                append(block, piece(QString::fromUtf8(cmark_node_get_literal(node)), style, false));
                continue;
            case CMARK_NODE_CODE:
                append(block, piece(QString::fromUtf8(cmark_node_get_literal(node)), style, true));
                continue;
            case CMARK_NODE_SOFTBREAK:
                append(block, piece(QStringLiteral(" "), style, false));
                continue;
            case CMARK_NODE_LINEBREAK:
                append(block, piece(QStringLiteral("\n"), style, false));
                continue;
            case CMARK_NODE_EMPH:
                inner.emphasized = true;
                break;
            case CMARK_NODE_STRONG:
                inner.strong = true;
                break;
            case CMARK_NODE_LINK:
                inner.link = QString::fromUtf8(cmark_node_get_url(node));
                break;
            case CMARK_NODE_IMAGE:
                // Images are never loaded: their description stands as text.
                break;
            default:
                if (isType(node, "strikethrough"))
                    inner.strikethrough = true;
                break;
            }
            readInlines(node, block, inner);
        }
    }

    // Neighbouring runs of one style are one piece, as the parser's runs are.
    static void append(MarkdownBlock &block, const MarkdownPiece &next)
    {
        if (!block.pieces.isEmpty()) {
            MarkdownPiece &last = block.pieces.last();
            if (last.emphasized == next.emphasized && last.strong == next.strong && last.code == next.code
                && last.strikethrough == next.strikethrough && last.link == next.link) {
                last.text += next.text;
                return;
            }
        }
        block.pieces.append(next);
    }

    int m_identity = 0;
};

struct ParserDeleter {
    void operator()(cmark_parser *parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node *node) const { cmark_node_free(node); }
};

bool isBlank(const MarkdownBlock &block)
{
    return std::all_of(block.pieces.cbegin(), block.pieces.cend(), [](const MarkdownPiece &piece) { return piece.text.trimmed().isEmpty(); });
}

void applyStyles(QList<MarkdownBlock> &blocks)
{
    QSet<int> seenItems;
    for (MarkdownBlock &block : blocks) {
        block.isContinuation = false;
        if (block.listItemID) {
            block.isContinuation = seenItems.contains(*block.listItemID);
            seenItems.insert(*block.listItemID);
        }
    }
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        MarkdownBlock &block = blocks[i];
        MarkdownBlockStyle style;
        using Kind = MarkdownBlock::Kind;
        switch (block.kind) {
        case Kind::paragraph: style.spaceAfter = 0.5; break;
        case Kind::heading: style.spaceBefore = 0.8; style.spaceAfter = 0.2; break;
        case Kind::codeBlock: style.spaceBefore = 0.3; style.spaceAfter = 0.5; style.firstLineHeadIndent = style.headIndent = 1; break;
        case Kind::blockQuote: style.spaceAfter = 0.5; style.firstLineHeadIndent = style.headIndent = 1; break;
        case Kind::tableCell: style.spaceAfter = 0.15; break;
        case Kind::thematicBreak: style.spaceBefore = 0.4; style.spaceAfter = 0.4; break;
        case Kind::listItem: {
            style.spaceBefore = 0.2;
            const double unit = block.ordered ? 1.4 : 1.2;
            style.headIndent = unit * double(std::max<qint64>(block.listLevel, 1));
            style.firstLineHeadIndent = block.isContinuation ? style.headIndent : unit * double(std::max<qint64>(block.listLevel - 1, 0));
            style.tabStop = style.headIndent;
            break;
        }
        }
        const int group = groupOf(block.kind);
        if (i + 1 < blocks.size() && group != 0 && groupOf(blocks[i + 1].kind) != group)
            style.spaceAfter = std::max(style.spaceAfter, 0.5);
        if (i == 0)
            style.spaceBefore = 0;
        if (i + 1 == blocks.size())
            style.spaceAfter = 0;
        block.style = style;
    }
}

} // namespace

QString normalizedBulletLine(QStringView line)
{
    qsizetype spaces = 0;
    while (spaces < line.size() && line[spaces] == u' ')
        ++spaces;
    const QStringView rest = line.mid(spaces);
    for (const char16_t *prefix : {u"— ", u"– ", u"• ", u"· "}) {
        if (rest.startsWith(QStringView(prefix)))
            return line.left(spaces).toString() + QStringLiteral("- ") + rest.mid(2).toString();
    }
    return line.toString();
}

QString normalized(const QString &markdown)
{
    QStringList lines;
    for (QStringView line : QStringView(markdown).split(u'\n'))
        lines.append(normalizedBulletLine(line));
    return lines.join(u'\n');
}

std::optional<QList<MarkdownBlock>> blocks(const QString &markdown)
{
    cmark_gfm_core_extensions_ensure_registered();
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    if (!parser)
        return std::nullopt;
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    const QByteArray utf8 = normalized(markdown).toUtf8();
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
    if (!document)
        return std::nullopt;
    Reader reader;
    reader.readBlock(document.get(), Context{});
    QList<MarkdownBlock> kept;
    for (MarkdownBlock &block : reader.blocks) {
        if (block.kind == MarkdownBlock::Kind::thematicBreak || !isBlank(block))
            kept.append(std::move(block));
    }
    applyStyles(kept);
    return kept;
}

QString listMarker(const MarkdownBlock &block)
{
    if (block.ordered)
        return QString::number(block.ordinal) + QStringLiteral(".\t");
    const qint64 level = block.listLevel;
    const QString bullet = level <= 1 ? QStringLiteral("•") : level == 2 ? QStringLiteral("◦") : QStringLiteral("▪");
    return bullet + u'\t';
}

} // namespace sayloom::MarkdownBlocks

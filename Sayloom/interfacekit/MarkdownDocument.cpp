#include "interfacekit/MarkdownDocument.h"

#include "interfacekit/KitStyle.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>

namespace sayloom {

namespace MarkdownDocument {

namespace {

using Kind = MarkdownBlock::Kind;

bool isPlainHeading(const MarkdownBlock &block, Theme theme)
{
    return block.kind == Kind::heading && theme == Theme::chat && block.headingLevel > 3;
}

QTextBlockFormat blockFormat(const MarkdownBlock &block, double unit, Theme theme)
{
    MarkdownBlockStyle style = block.style;
    if (isPlainHeading(block, theme))
        style.spaceBefore = style.spaceAfter = 0;
    QTextBlockFormat format;
    format.setTopMargin(style.spaceBefore * unit);
    format.setBottomMargin(style.spaceAfter * unit);
    format.setLeftMargin(style.headIndent * unit);
    format.setTextIndent((style.firstLineHeadIndent - style.headIndent) * unit);
    if (style.tabStop)
        format.setTabPositions({QTextOption::Tab(*style.tabStop * unit, QTextOption::LeftTab)});
    return format;
}

QTextCharFormat textFormat(const QFont &font, const QColor &color)
{
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    return format;
}

using Fragment = std::pair<QString, QTextCharFormat>;

QList<Fragment> blockFragments(const MarkdownBlock &block, const QFont &base, const QPalette &palette, Theme theme)
{
    QList<Fragment> fragments;
    if (block.kind == Kind::thematicBreak) {
        fragments.append({QStringLiteral("———"), textFormat(base, KitColors::secondary(palette, 0.6))});
        return fragments;
    }
    if (block.kind == Kind::listItem && !block.isContinuation) {
        MarkdownBlock marked = block;
        if (theme == Theme::chat)
            marked.listLevel = 1;
        fragments.append({MarkdownBlocks::listMarker(marked), textFormat(base, KitColors::brandTeal(palette))});
        if (block.taskChecked)
            fragments.append({*block.taskChecked ? QStringLiteral("☑ ") : QStringLiteral("☐ "), textFormat(base, KitColors::brandTeal(palette))});
    }
    const bool semiboldBlock = (block.kind == Kind::heading && !isPlainHeading(block, theme))
        || (block.kind == Kind::tableCell && block.isTableHeader);
    for (const MarkdownPiece &piece : block.pieces) {
        QString text = piece.text;
        if (block.kind == Kind::codeBlock && text.endsWith(u'\n'))
            text.chop(1);
        text.replace(u'\n', QChar::LineSeparator);
        if (text.isEmpty())
            continue;
        QFont font = base;
        if (block.kind == Kind::codeBlock || piece.code) {
            font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setPointSizeF(base.pointSizeF() * 0.94);
        }
        font.setWeight(piece.strong || semiboldBlock ? QFont::DemiBold : QFont::Normal);
        if (piece.emphasized)
            font.setItalic(true);
        QTextCharFormat format = textFormat(font, block.kind == Kind::blockQuote ? KitColors::secondary(palette) : KitColors::primary(palette));
        if (piece.link) {
            format.setAnchor(true);
            format.setAnchorHref(*piece.link);
            format.setForeground(KitColors::brandTeal(palette));
            format.setFontUnderline(true);
        }
        if (piece.strikethrough)
            format.setFontStrikeOut(true);
        fragments.append({text, format});
    }
    while (!fragments.isEmpty() && fragments.last().first.endsWith(QChar::LineSeparator)) {
        fragments.last().first.chop(1);
        if (fragments.last().first.isEmpty())
            fragments.removeLast();
    }
    return fragments;
}

} // namespace

void render(QTextDocument &document, const QString &markdown, const QFont &baseFont, const QPalette &palette, Theme theme)
{
    document.clear();
    document.setDefaultFont(baseFont);
    QTextCursor cursor(&document);
    const std::optional<QList<MarkdownBlock>> blocks = MarkdownBlocks::blocks(markdown);
    if (!blocks) {
        cursor.insertText(MarkdownBlocks::normalized(markdown), textFormat(baseFont, KitColors::primary(palette)));
        return;
    }
    const double unit = QFontInfo(baseFont).pixelSize();
    const QTextCharFormat separator = textFormat(baseFont, KitColors::secondary(palette));
    for (qsizetype i = 0; i < blocks->size(); ++i) {
        const MarkdownBlock &block = (*blocks)[i];
        const QTextBlockFormat format = blockFormat(block, unit, theme);
        if (i == 0) {
            cursor.setBlockFormat(format);
        } else {
            const MarkdownBlock &previous = (*blocks)[i - 1];
            if (block.tableRowID && previous.tableRowID && *block.tableRowID == *previous.tableRowID)
                cursor.insertText(QStringLiteral("  |  "), separator);
            else
                cursor.insertBlock(format, separator);
        }
        for (const auto &[text, charFormat] : blockFragments(block, baseFont, palette, theme))
            cursor.insertText(text, charFormat);
    }
}

} // namespace MarkdownDocument

namespace MarkdownLinks {

namespace {

ProgramLinkHandler &programHandler()
{
    static ProgramLinkHandler handler;
    return handler;
}

} // namespace

void setProgramLinkHandler(ProgramLinkHandler handler)
{
    programHandler() = std::move(handler);
}

bool open(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto")
        return QDesktopServices::openUrl(url);
    if (scheme == u"sayloom" && programHandler()) {
        programHandler()(url);
        return true;
    }
    return false;
}

} // namespace MarkdownLinks

} // namespace sayloom

#pragma once

#include "interfacekit/MarkdownBlocks.h"

#include <QFont>
#include <QPalette>
#include <QString>
#include <QUrl>

#include <functional>

class QTextDocument;

namespace sayloom {

// Writes Markdown into a text document as one selectable run of paragraphs: a paragraph per
// block with the block's spacing and indents (in units of the base font size), list markers in the
// accent colour, table cells of one row joined by "  |  ", line breaks inside a block as line
// separators so that they never split its paragraph.
namespace MarkdownDocument {

enum class Theme {
    selectable,   // summaries and results: every heading alike, bullets by level
    chat,         // the assistant's messages: headings 4 to 6 plain, one bullet at every level
};

void render(QTextDocument &document, const QString &markdown, const QFont &baseFont, const QPalette &palette,
            Theme theme = Theme::selectable);

} // namespace MarkdownDocument

// What a click on a link in generated text may do: http, https and mailto open in the desktop's
// handler, "sayloom:" links go to the program's own handler, anything else does nothing.
namespace MarkdownLinks {

using ProgramLinkHandler = std::function<void(const QUrl &url)>;
void setProgramLinkHandler(ProgramLinkHandler handler);
// Whether the link was handed on.
bool open(const QUrl &url);

} // namespace MarkdownLinks

} // namespace sayloom

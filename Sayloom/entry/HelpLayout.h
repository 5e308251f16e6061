#pragma once

#include <QString>

namespace sayloom {

// The layout of "--help" for an 80-column terminal.
namespace HelpLayout {

inline constexpr int columns = 80;

// The words of `text` in lines of at most `width` characters, each line starting with `indent`
// blanks and ending with a line break; a single word longer than the room stands alone.
QString wrapped(const QString &text, int indent, int width = columns);
// One command: its synopsis from column 3, its summary below it from column 7.
QString entry(const QString &synopsis, const QString &summary, int width = columns);

} // namespace HelpLayout

} // namespace sayloom

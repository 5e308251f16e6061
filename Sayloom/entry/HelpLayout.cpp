#include "HelpLayout.h"

#include <QStringList>

namespace sayloom::HelpLayout {

QString wrapped(const QString &text, int indent, int width)
{
    const QString margin(indent, u' ');
    QString result;
    QString line;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > width) {
            result += margin + line + u'\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        result += margin + line + u'\n';
    return result;
}

QString entry(const QString &synopsis, const QString &summary, int width)
{
    return wrapped(synopsis, 2, width) + wrapped(summary, 6, width);
}

} // namespace sayloom::HelpLayout

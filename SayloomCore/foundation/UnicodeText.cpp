#include "foundation/UnicodeText.h"

#include <QTextBoundaryFinder>

namespace sayloom {

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString leadingGraphemes(const QString &text, qsizetype count)
{
    if (count <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

std::optional<QString> trimmedNonEmpty(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString trimmedOfSpaces(QStringView text)
{
    auto isSpace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpace(text[start]))
        ++start;
    while (end > start && isSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start).toString();
}

namespace {

// Compares by code points: UTF-16 order differs from scalar order only where a surrogate pair
// (U+10000 and above) meets a unit in U+E000…U+FFFF.
int compareScalars(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t x = a[i].unicode();
        char32_t y = b[j].unicode();
        if (QChar::isHighSurrogate(x) && i + 1 < a.size() && QChar::isLowSurrogate(a[i + 1].unicode())) {
            x = QChar::surrogateToUcs4(a[i].unicode(), a[i + 1].unicode());
            ++i;
        }
        if (QChar::isHighSurrogate(y) && j + 1 < b.size() && QChar::isLowSurrogate(b[j + 1].unicode())) {
            y = QChar::surrogateToUcs4(b[j].unicode(), b[j + 1].unicode());
            ++j;
        }
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace

bool plainStringLess(const QString &a, const QString &b)
{
    return compareScalars(a.normalized(QString::NormalizationForm_C), b.normalized(QString::NormalizationForm_C)) < 0;
}

bool canonicallyEqual(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace sayloom

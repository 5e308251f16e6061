#include "editing/UtteranceSplit.h"

#include "editing/Graphemes.h"

#include <algorithm>

namespace sayloom::UtteranceSplit {

QList<Word> words(const QString &text)
{
    QList<Word> result;
    const QList<QStringView> characters = graphemes(text);
    Word current;
    for (int index = 0; index < characters.size(); ++index) {
        const QStringView character = characters[index];
        if (isWhiteSpace(character)) {
            if (!current.word.isEmpty()) {
                result.append(current);
                current = {};
            }
            continue;
        }
        if (current.word.isEmpty())
            current.offset = index;
        current.word += character;
    }
    if (!current.word.isEmpty())
        result.append(current);
    return result;
}

int wordCount(const QString &text)
{
    int count = 0;
    bool afterSpace = true;
    for (const QStringView character : graphemes(text)) {
        const bool space = isWhiteSpace(character);
        if (!space && afterSpace)
            ++count;
        afterSpace = space;
    }
    return count;
}

std::pair<QString, QString> split(const QString &text, qsizetype index)
{
    const QList<QStringView> characters = graphemes(text);
    const qsizetype cut = std::clamp<qsizetype>(index, 0, characters.size());
    // The UTF-16 position where the character at `cut` begins.
    const qsizetype position = cut == characters.size() ? text.size() : characters[cut].data() - text.constData();
    return {text.first(position).trimmed(), text.sliced(position).trimmed()};
}

double timeAtWord(qsizetype index, qsizetype count, double start, double end)
{
    if (count < 1 || !(start < end))
        return start;
    const qsizetype k = std::clamp<qsizetype>(index, 0, count);
    return start + (end - start) * double(k) / double(count);
}

} // namespace sayloom::UtteranceSplit

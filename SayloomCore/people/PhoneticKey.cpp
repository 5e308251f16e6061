#include "people/PhoneticKey.h"

#include "foundation/UnicodeText.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::PhoneticKey {
namespace {

constexpr qsizetype maximumWordLength = 24;

QStringList characters(const QString &text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

char32_t firstCodePoint(const QString &character)
{
    if (character.size() > 1 && character.at(0).isHighSurrogate() && character.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(character.at(0), character.at(1));
    return character.isEmpty() ? 0 : character.at(0).unicode();
}

bool isLetterCharacter(const QString &character)
{
    return !character.isEmpty() && QChar::isLetter(firstCodePoint(character));
}

bool isNumberCharacter(const QString &character)
{
    return !character.isEmpty() && QChar::isNumber(firstCodePoint(character));
}

bool isAsciiCharacter(const QString &character)
{
    return character.size() == 1 && character.at(0).unicode() < 0x80;
}

const QHash<QString, QString> &transliteration()
{
    static const QHash<QString, QString> table{
        {u"а"_s, u"a"_s}, {u"б"_s, u"b"_s}, {u"в"_s, u"v"_s}, {u"г"_s, u"g"_s},  {u"д"_s, u"d"_s},  {u"е"_s, u"e"_s},
        {u"ё"_s, u"yo"_s}, {u"ж"_s, u"j"_s}, {u"з"_s, u"z"_s}, {u"и"_s, u"i"_s}, {u"й"_s, u"i"_s},  {u"к"_s, u"k"_s},
        {u"л"_s, u"l"_s}, {u"м"_s, u"m"_s}, {u"н"_s, u"n"_s}, {u"о"_s, u"o"_s},  {u"п"_s, u"p"_s},  {u"р"_s, u"r"_s},
        {u"с"_s, u"s"_s}, {u"т"_s, u"t"_s}, {u"у"_s, u"u"_s}, {u"ф"_s, u"f"_s},  {u"х"_s, u"h"_s},  {u"ц"_s, u"ts"_s},
        {u"ч"_s, u"c"_s}, {u"ш"_s, u"x"_s}, {u"щ"_s, u"x"_s}, {u"ъ"_s, u""_s},   {u"ы"_s, u"y"_s},  {u"ь"_s, u""_s},
        {u"э"_s, u"e"_s}, {u"ю"_s, u"yu"_s}, {u"я"_s, u"ya"_s}, {u"c"_s, u"k"_s}, {u"q"_s, u"k"_s}, {u"w"_s, u"v"_s},
        {u"x"_s, u"ks"_s}, {u"y"_s, u"i"_s},
    };
    return table;
}

const QHash<QString, QString> &digraphs()
{
    static const QHash<QString, QString> table{
        {u"дж"_s, u"j"_s}, {u"zh"_s, u"j"_s}, {u"sh"_s, u"x"_s}, {u"ch"_s, u"c"_s}, {u"ph"_s, u"f"_s},
        {u"ck"_s, u"k"_s}, {u"kh"_s, u"h"_s}, {u"th"_s, u"t"_s}, {u"oo"_s, u"u"_s}, {u"ee"_s, u"i"_s},
    };
    return table;
}

const QHash<QChar, QString> &latinLetters()
{
    static const QHash<QChar, QString> table{
        {u'a', u""_s},  {u'b', u"b"_s}, {u'c', u"s"_s}, {u'd', u"d"_s}, {u'e', u""_s},  {u'f', u"f"_s},
        {u'g', u"j"_s}, {u'h', u"c"_s}, {u'i', u""_s},  {u'j', u"j"_s}, {u'k', u"k"_s}, {u'l', u"l"_s},
        {u'm', u"m"_s}, {u'n', u"n"_s}, {u'o', u""_s},  {u'p', u"p"_s}, {u'q', u"k"_s}, {u'r', u"r"_s},
        {u's', u"s"_s}, {u't', u"t"_s}, {u'u', u""_s},  {u'v', u"v"_s}, {u'w', u"v"_s}, {u'x', u"ks"_s},
        {u'y', u""_s},  {u'z', u"z"_s},
    };
    return table;
}

bool isLatinVowel(QChar character)
{
    return QStringView(u"aeiouy").contains(character);
}

bool isLatinVowel(const QString &character)
{
    return character.size() == 1 && isLatinVowel(character.at(0));
}

} // namespace

std::optional<QString> transliterate(const QString &word)
{
    const QStringList input = characters(word);
    if (input.isEmpty() || input.size() > maximumWordLength)
        return std::nullopt;
    if (std::none_of(input.cbegin(), input.cend(), isLetterCharacter))
        return std::nullopt;

    QStringList output;
    const auto append = [&output](const QStringList &parts) {
        for (const QString &part : parts) {
            if (output.isEmpty() || output.last() != part)
                output.append(part);
        }
    };
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (i + 1 < input.size()) {
            const auto pair = digraphs().constFind(input[i] + input[i + 1]);
            if (pair != digraphs().cend()) {
                append(characters(*pair));
                ++i;
                continue;
            }
        }
        const auto mapped = transliteration().constFind(input[i]);
        if (mapped != transliteration().cend())
            append(characters(*mapped));
        else if (isLetterCharacter(input[i]) || isNumberCharacter(input[i]))
            append({input[i]});
    }
    if (output.isEmpty())
        return std::nullopt;
    return output.join(QString());
}

QString dropTrailingVowels(const QString &key)
{
    QStringList body = characters(key);
    for (int step = 0; step < 2; ++step) {
        if (body.size() >= 3 && isLatinVowel(body.last()))
            body.removeLast();
    }
    return body.join(QString());
}

std::optional<QString> consonantSkeleton(const QString &key)
{
    QStringList body = characters(key);
    body.removeIf([](const QString &character) { return isLatinVowel(character); });
    if (body.size() < 3 || body.size() > 6)
        return std::nullopt;
    return body.join(QString());
}

std::optional<QString> latinKey(const QString &word)
{
    const QStringList input = characters(word);
    if (input.size() < 2 || input.size() > 6 || !std::all_of(input.cbegin(), input.cend(), isAsciiCharacter))
        return std::nullopt;
    QString key;
    for (const QChar character : word.toLower()) {
        const auto mapped = latinLetters().constFind(character);
        if (mapped != latinLetters().cend())
            key += *mapped;
        else if (character.isNumber())
            key += character;
        else
            return std::nullopt;
    }
    if (key.size() < 3 || key.size() > 6)
        return std::nullopt;
    return key;
}

std::optional<int> looseMinimumLength(const QString &lowerWord, const QString &writtenWord)
{
    const QStringList input = characters(lowerWord);
    const bool plain = std::all_of(input.cbegin(), input.cend(), [](const QString &character) {
        return isNumberCharacter(character) || (isAsciiCharacter(character) && character.at(0).isLetter());
    });
    if (plain)
        return 3;
    bool hasLetter = false;
    bool allUpper = true;
    for (const QChar character : writtenWord) {
        if (character.isLetter()) {
            hasLetter = true;
            allUpper = allUpper && character.isUpper();
        }
    }
    if (hasLetter && allUpper)
        return 3;
    const bool russianVowel = std::any_of(lowerWord.cbegin(), lowerWord.cend(),
                                          [](QChar character) { return QStringView(u"аеёиоуыэюя").contains(character); });
    if (russianVowel) {
        if (input.size() < 4)
            return std::nullopt;
        return 5;
    }
    return 3;
}

void indexKeys(const QString &lowerWord, QSet<QString> &keys)
{
    const std::optional<QString> base = transliterate(lowerWord);
    if (!base)
        return;
    keys.insert(approximatePrefix + dropTrailingVowels(*base));
    if (const std::optional<QString> skeleton = consonantSkeleton(*base))
        keys.insert(loosePrefix + *skeleton);
    if (const std::optional<QString> latin = latinKey(lowerWord))
        keys.insert(loosePrefix + *latin);
}

QStringList queryKeys(const QString &lowerWord, const QString &writtenWord)
{
    const std::optional<QString> base = transliterate(lowerWord);
    if (!base)
        return {};
    QStringList keys{approximatePrefix + dropTrailingVowels(*base)};
    const std::optional<int> minimum = looseMinimumLength(lowerWord, writtenWord);
    if (!minimum)
        return keys;
    const std::optional<QString> skeleton = consonantSkeleton(*base);
    if (skeleton && graphemeCount(*skeleton) >= *minimum)
        keys.append(loosePrefix + *skeleton);
    const std::optional<QString> latin = latinKey(lowerWord);
    if (latin && graphemeCount(*latin) >= *minimum && !keys.contains(loosePrefix + *latin))
        keys.append(loosePrefix + *latin);
    return keys;
}

std::optional<QString> baseKey(const QString &word)
{
    return transliterate(word.toLower());
}

std::optional<QString> approximateKey(const QString &word)
{
    const std::optional<QString> base = baseKey(word);
    return base ? std::optional(dropTrailingVowels(*base)) : std::nullopt;
}

std::optional<QString> skeletonKey(const QString &word)
{
    const std::optional<QString> base = baseKey(word);
    return base ? consonantSkeleton(*base) : std::nullopt;
}

QStringList indexKeyList(const QString &word)
{
    QSet<QString> keys;
    indexKeys(word.toLower(), keys);
    QStringList list(keys.cbegin(), keys.cend());
    list.sort();
    return list;
}

} // namespace sayloom::PhoneticKey

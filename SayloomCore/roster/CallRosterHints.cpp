#include "roster/CallRosterHints.h"

#include "calendar/CalendarPeople.h"
#include "foundation/UnicodeText.h"

#include <QRegularExpression>

#include <utility>

using namespace Qt::StringLiterals;

namespace sayloom::CallRosterHints {
const QHash<QString, QString> &nicknames()
{
    // "сережа" stands for "сергей".
    static const QHash<QString, QString> table{
        {u"влад"_s, u"владислав"_s},   {u"макс"_s, u"максим"_s},       {u"ден"_s, u"денис"_s},
        {u"дэн"_s, u"денис"_s},        {u"леха"_s, u"алексей"_s},      {u"дима"_s, u"дмитрий"_s},
        {u"миша"_s, u"михаил"_s},      {u"леша"_s, u"алексей"_s},      {u"алеша"_s, u"алексей"_s},
        {u"сережа"_s, u"сергей"_s},    {u"паша"_s, u"павел"_s},        {u"коля"_s, u"николай"_s},
        {u"ваня"_s, u"иван"_s},        {u"витя"_s, u"виктор"_s},       {u"вова"_s, u"владимир"_s},
        {u"володя"_s, u"владимир"_s},  {u"костя"_s, u"константин"_s},  {u"петя"_s, u"петр"_s},
        {u"рома"_s, u"роман"_s},       {u"стас"_s, u"станислав"_s},    {u"тема"_s, u"артем"_s},
        {u"гоша"_s, u"георгий"_s},     {u"толя"_s, u"анатолий"_s},     {u"таня"_s, u"татьяна"_s},
        {u"катя"_s, u"екатерина"_s},   {u"настя"_s, u"анастасия"_s},   {u"юля"_s, u"юлия"_s},
        {u"лена"_s, u"елена"_s},       {u"оля"_s, u"ольга"_s},         {u"наташа"_s, u"наталья"_s},
        {u"маша"_s, u"мария"_s},       {u"аня"_s, u"анна"_s},          {u"ира"_s, u"ирина"_s},
        {u"света"_s, u"светлана"_s},   {u"даша"_s, u"дарья"_s},        {u"ксюша"_s, u"ксения"_s},
        {u"надя"_s, u"надежда"_s},     {u"люба"_s, u"любовь"_s},       {u"юра"_s, u"юрий"_s},
        {u"боря"_s, u"борис"_s},       {u"гриша"_s, u"григорий"_s},    {u"федя"_s, u"федор"_s},
        {u"степа"_s, u"степан"_s},     {u"сема"_s, u"семен"_s},        {u"яша"_s, u"яков"_s},
        {u"вадик"_s, u"вадим"_s},      {u"леня"_s, u"леонид"_s},       {u"валера"_s, u"валерий"_s},
        {u"эдик"_s, u"эдуард"_s},      {u"илюша"_s, u"илья"_s},        {u"киря"_s, u"кирилл"_s},
        {u"митя"_s, u"дмитрий"_s},     {u"гена"_s, u"геннадий"_s},     {u"жора"_s, u"георгий"_s},
        {u"вася"_s, u"василий"_s},     {u"лева"_s, u"лев"_s},          {u"галя"_s, u"галина"_s},
        {u"люда"_s, u"людмила"_s},     {u"вика"_s, u"виктория"_s},     {u"лиза"_s, u"елизавета"_s},
        {u"соня"_s, u"софья"_s},       {u"поля"_s, u"полина"_s},       {u"рита"_s, u"маргарита"_s},
        {u"лера"_s, u"валерия"_s},     {u"тоня"_s, u"антонина"_s},
    };
    return table;
}

const QSet<QString> &commonFirstNames()
{
    static const QSet<QString> names = [] {
        QSet<QString> set{
            u"саша"_s,      u"саня"_s,     u"шура"_s,     u"женя"_s,      u"слава"_s,     u"алекс"_s,
            u"тима"_s,      u"ника"_s,     u"аля"_s,      u"валя"_s,      u"александра"_s, u"евгений"_s,
            u"евгения"_s,   u"вячеслав"_s, u"ярослав"_s,  u"тимур"_s,     u"тимофей"_s,   u"вероника"_s,
            u"валентин"_s,  u"валентина"_s, u"наталия"_s, u"алена"_s,     u"оксана"_s,    u"рустем"_s,
            u"рустам"_s,    u"артемий"_s,  u"игнат"_s,    u"данил"_s,     u"данила"_s,    u"даниил"_s,
            u"никита"_s,    u"олег"_s,     u"игорь"_s,    u"егор"_s,      u"глеб"_s,      u"антон"_s,
            u"руслан"_s,    u"ильдар"_s,   u"марат"_s,    u"вадим"_s,     u"кирилл"_s,    u"яна"_s,
            u"алина"_s,     u"марина"_s,   u"кристина"_s, u"александр"_s, u"андрей"_s,    u"артур"_s,
            u"виталий"_s,   u"филипп"_s,   u"арсений"_s,  u"матвей"_s,    u"мирон"_s,     u"марк"_s,
            u"герман"_s,    u"захар"_s,    u"богдан"_s,   u"всеволод"_s,  u"святослав"_s, u"эмиль"_s,
            u"альберт"_s,   u"роберт"_s,   u"эльдар"_s,   u"айдар"_s,     u"ринат"_s,     u"ренат"_s,
            u"тагир"_s,     u"ильнур"_s,   u"жанна"_s,    u"инна"_s,      u"элина"_s,     u"эльмира"_s,
            u"эльвира"_s,   u"диана"_s,    u"карина"_s,   u"ульяна"_s,    u"алла"_s,      u"вера"_s,
            u"нина"_s,      u"лариса"_s,   u"тамара"_s,   u"лилия"_s,     u"регина"_s,
        };
        for (auto it = nicknames().cbegin(); it != nicknames().cend(); ++it) {
            set.insert(it.key());
            set.insert(it.value());
        }
        return set;
    }();
    return names;
}

const QString &vowels()
{
    static const QString set = u"аеиоуыэюяaeiouy"_s;
    return set;
}

QString transliterated(const QString &name)
{
    QString text = name.toLower();
    static const QRegularExpression latin(u"[a-z]"_s);
    if (!text.contains(latin))
        return text;
    // Unicode word boundaries: "iy" before a Cyrillic letter is inside a word.
    static const QRegularExpression finalIy(u"iy\\b"_s, QRegularExpression::UseUnicodePropertiesOption);
    text.replace(finalIy, u"ий"_s);
    static const std::pair<QString, QString> table[] = {
        {u"shch"_s, u"щ"_s}, {u"sch"_s, u"щ"_s}, {u"yo"_s, u"ё"_s}, {u"zh"_s, u"ж"_s}, {u"kh"_s, u"х"_s},
        {u"ts"_s, u"ц"_s},   {u"ch"_s, u"ч"_s},  {u"sh"_s, u"ш"_s}, {u"yu"_s, u"ю"_s}, {u"ya"_s, u"я"_s},
        {u"ye"_s, u"е"_s},   {u"a"_s, u"а"_s},   {u"b"_s, u"б"_s},  {u"v"_s, u"в"_s},  {u"g"_s, u"г"_s},
        {u"d"_s, u"д"_s},    {u"e"_s, u"е"_s},   {u"z"_s, u"з"_s},  {u"i"_s, u"и"_s},  {u"y"_s, u"й"_s},
        {u"k"_s, u"к"_s},    {u"l"_s, u"л"_s},   {u"m"_s, u"м"_s},  {u"n"_s, u"н"_s},  {u"o"_s, u"о"_s},
        {u"p"_s, u"п"_s},    {u"r"_s, u"р"_s},   {u"s"_s, u"с"_s},  {u"t"_s, u"т"_s},  {u"u"_s, u"у"_s},
        {u"f"_s, u"ф"_s},    {u"h"_s, u"х"_s},   {u"c"_s, u"к"_s},  {u"w"_s, u"в"_s},  {u"x"_s, u"кс"_s},
        {u"q"_s, u"к"_s},
    };
    for (const auto &[from, to] : table)
        text.replace(from, to);
    return text;
}

QString folded(const QString &name)
{
    const QString lower = name.toLower().replace(u'ё', u'е');
    QString result;
    for (const QChar character : lower) {
        const bool doubledConsonant = !result.isEmpty() && character == result.back() && character.isLetter()
                                      && !vowels().contains(character);
        if (!doubledConsonant)
            result += character;
    }
    return result;
}

bool isNicknamePair(const QString &a, const QString &b)
{
    const QHash<QString, QString> &table = nicknames();
    const auto fullA = table.constFind(a);
    const auto fullB = table.constFind(b);
    if (fullA != table.cend() && *fullA == b)
        return true;
    if (fullB != table.cend() && *fullB == a)
        return true;
    return fullA != table.cend() && fullB != table.cend() && *fullA == *fullB;
}

bool surnameNicknameMatch(const QString &a, const QString &b, bool folding)
{
    const QStringList first = CalendarPeople::nameWordsWithoutPatronymics(a);
    const QStringList second = CalendarPeople::nameWordsWithoutPatronymics(b);
    if (first.size() != 2 || second.size() != 2)
        return false;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            if (graphemeCount(first[i]) <= 2)
                continue;
            if (first[i] != second[j] && !(folding && folded(first[i]) == folded(second[j])))
                continue;
            if (isNicknamePair(first[1 - i], second[1 - j]))
                return true;
        }
    }
    return false;
}

bool namesMatch(const QString &a, const QString &b)
{
    if (CalendarPeople::namesMatch(a, b))
        return true;
    const QString ta = transliterated(a);
    const QString tb = transliterated(b);
    return CalendarPeople::namesMatch(ta, tb) || surnameNicknameMatch(a, b, false)
           || surnameNicknameMatch(ta, tb, false) || CalendarPeople::namesMatch(folded(ta), folded(tb))
           || surnameNicknameMatch(ta, tb, true);
}

bool namesOverlap(const QString &a, const QString &b)
{
    return namesMatch(a, b) || surnameWords(a).intersects(surnameWords(b));
}

std::optional<qsizetype> matchingIndex(const QString &name, const QStringList &names)
{
    const QString transliteratedName = transliterated(name);
    QList<QString> transliteratedNames;
    transliteratedNames.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        transliteratedNames.append(transliterated(names[i]));
        if (CalendarPeople::namesMatch(names[i], name)
            || CalendarPeople::namesMatch(transliteratedNames[i], transliteratedName))
            return i;
    }
    std::optional<qsizetype> found;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (surnameNicknameMatch(names[i], name, false)
            || surnameNicknameMatch(transliteratedNames[i], transliteratedName, false)) {
            if (found)
                return std::nullopt;
            found = i;
        }
    }
    return found;
}

bool isFullName(const QString &name)
{
    qsizetype words = 0;
    for (const QString &word : CalendarPeople::nameTokens(name)) {
        if (!CalendarPeople::isPatronymic(word) && graphemeCount(word) > 1)
            ++words;
    }
    return words >= 2;
}

QSet<QString> surnameWords(const QString &name)
{
    QSet<QString> words;
    for (const QString &word : CalendarPeople::nameTokens(transliterated(name))) {
        if (graphemeCount(word) >= 3 && !CalendarPeople::isPatronymic(word)
            && !commonFirstNames().contains(word))
            words.insert(folded(word));
    }
    return words;
}

bool absentFromRoster(const QString &name, const CallRoster &roster)
{
    if (roster.service != trustedService || !isFullName(name) || roster.participants.isEmpty())
        return false;
    for (const CallRoster::Participant &participant : roster.participants) {
        if (!participant.name || !isFullName(*participant.name))
            return false;
    }
    const QSet<QString> ownWords = surnameWords(name);
    for (const CallRoster::Participant &participant : roster.participants) {
        if (namesMatch(*participant.name, name) || surnameWords(*participant.name).intersects(ownWords))
            return false;
    }
    return true;
}

std::optional<TalkConfirmation> talkConfirmation(const RecognitionPolicy::Decision &decision,
                                                 const QStringList &candidates, double solo,
                                                 const QList<NameSeconds> &names)
{
    const MatchRejection *rejection = decision.rejection();
    const auto *declined = rejection ? rejection->as<MatchRejection::JudgeDeclined>() : nullptr;
    if (!declined)
        return std::nullopt;
    const int winner = declined->winner;
    if (winner < 0 || winner >= candidates.size() || !(solo > 0) || names.isEmpty())
        return std::nullopt;
    const NameSeconds &top = names.first();
    const double share = top.seconds / solo;
    if (!(top.seconds >= confirmMinSeconds) || !(share >= confirmMinShare))
        return std::nullopt;
    if (!namesMatch(top.name, candidates[winner]))
        return std::nullopt;
    return TalkConfirmation{winner, declined->distance, share, top.seconds};
}

} // namespace sayloom::CallRosterHints

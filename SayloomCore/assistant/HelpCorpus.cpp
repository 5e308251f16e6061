#include "assistant/HelpCorpus.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::HelpCorpus {

namespace {

struct Scored {
    const Topic *topic;
    int score;
};

// Every topic with a score above 0, best first, ties in corpus order.
QList<Scored> ranked(const QString &lowerCasedQuery)
{
    QList<Scored> matches;
    for (const Topic &topic : topics()) {
        const int value = score(topic, lowerCasedQuery);
        if (value > 0)
            matches.append(Scored{&topic, value});
    }
    std::stable_sort(matches.begin(), matches.end(), [](const Scored &a, const Scored &b) { return a.score > b.score; });
    return matches;
}

} // namespace

const QStringList &howToMarkers()
{
    static const QStringList markers = {
        u"как "_s,        u"как-"_s,         u"каким образом"_s, u"почему"_s,        u"зачем"_s,
        u"где "_s,        u"куда "_s,        u"откуда"_s,        u"что значит"_s,    u"что означает"_s,
        u"не могу"_s,     u"не получается"_s, u"не работает"_s,  u"не вижу"_s,       u"не нашёл"_s,
        u"не нашел"_s,    u"не знаю как"_s,  u"можно ли"_s,      u"как мне"_s,       u"как сделать"_s,
        u"как включить"_s, u"как выключить"_s, u"как настроить"_s, u"настроить"_s,   u"помоги настро"_s,
        u"не понимаю как"_s, u"подскажи как"_s,
    };
    return markers;
}

int score(const Topic &topic, const QString &lowerCasedQuery)
{
    int value = 0;
    for (const QString &keyword : topic.keywords) {
        if (lowerCasedQuery.contains(keyword))
            ++value;
    }
    return value;
}

QList<Topic> search(const QString &query, qsizetype limit)
{
    const QString lower = query.toLower();
    if (lower.trimmed().isEmpty() || limit <= 0)
        return {};
    QList<Topic> found;
    for (const Scored &match : ranked(lower)) {
        if (found.size() >= limit)
            break;
        found.append(*match.topic);
    }
    return found;
}

std::optional<QString> promptSection(const QString &question)
{
    const QString lower = question.toLower();
    const bool howTo = std::any_of(howToMarkers().begin(), howToMarkers().end(),
                                   [&](const QString &marker) { return lower.contains(marker); });
    const QList<Scored> matches = ranked(lower);
    if (matches.isEmpty())
        return std::nullopt;
    const int best = matches.first().score;
    if (best < 2 && !(best == 1 && howTo))
        return std::nullopt;
    QStringList sections;
    for (qsizetype index = 0; index < std::min<qsizetype>(matches.size(), 2); ++index)
        sections.append(u"## "_s + matches[index].topic->title + u'\n' + matches[index].topic->body);
    return sections.join(u"\n\n"_s);
}

} // namespace sayloom::HelpCorpus

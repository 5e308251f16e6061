#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom {

// The application's built-in help: Russian topics compiled into the program and a keyword search
// over them, for the assistant's "app_help" tool and for how-to questions in its prompt.
namespace HelpCorpus {

struct Topic {
    QString id;            // stable kebab-case identifier
    QString title;
    QStringList keywords;  // lower-case stems and short phrases, matched as substrings
    QString body;          // paragraphs; lines starting "— " are list items

    bool operator==(const Topic &) const = default;
};

// The topics, in their fixed order (ties in a search keep it).
const QList<Topic> &topics();
// The phrases that mark a how-to question ("как ", "почему", "не работает" ...).
const QStringList &howToMarkers();

// The number of the topic's keywords found in the lower-cased query (each at most once).
int score(const Topic &topic, const QString &lowerCasedQuery);
// The topics that match, best first, at most `limit`; none for a blank query.
QList<Topic> search(const QString &query, qsizetype limit);
// "## <title>\n<body>" of at most two topics joined by an empty line, when the best score is at
// least 2, or 1 in a how-to question; none otherwise.
std::optional<QString> promptSection(const QString &question);

} // namespace HelpCorpus

} // namespace sayloom

#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom {

// What the names-from-conversation pass says to the language model and what it takes from the
// answer: the fixed system prompt, the transcript block with its size cap, the user text, the
// reader of the JSON answer, and the two name comparisons the pass and its report judge a
// proposed name with. No state; nothing here touches the store, the network or a file.
namespace NameCuePrompt {

// One transcript line handed to the prompt.
struct Row {
    double start = 0;   // seconds from the start of the meeting
    QString label;      // "Я", the voice's display name, or "[без кластера]"
    QString text;       // trimmed, never empty
    bool operator==(const Row &) const = default;
};

// One proposal read from the answer.
struct Assignment {
    QString label;                   // trimmed, never empty
    std::optional<QString> name;     // trimmed, never empty when present
    double confidence = 0;           // 0…1
    std::optional<QString> evidence; // trimmed, never empty when present
    bool operator==(const Assignment &) const = default;
};

struct Transcript {
    QString text;
    bool truncated = false;
};

// The label of a line without a usable speaker.
inline const QString unclusteredLabel = QStringLiteral("[без кластера]");
// The transcript block keeps at most this many user-perceived characters.
inline constexpr qsizetype transcriptLimit = 150000;

const QString &system();
// "[mm:ss] label: text" per row, joined with line feeds; cut to `transcriptLimit` characters
// followed by a marker when longer.
Transcript transcript(const QList<Row> &rows);
QString userText(const QString &transcript, const QStringList &labels, const QStringList &candidates);
// The assignments of the reply in answer order; none when the reply holds no JSON object with an
// "assignments" array.
std::optional<QList<Assignment>> parse(const QString &reply);
// One element of the "assignments" array; none for an element that is not an object or has no
// usable label.
std::optional<Assignment> assignment(const QJsonValue &element);

// Whether the two names denote one person (the call-roster comparison, equal word sets without
// patronymics, or one word matching a word of the other name directly or by nickname).
bool sameName(const QString &a, const QString &b);
// Whether the proposed name shares a word (patronymics and initials left out) with a recognised one.
bool sharesName(const QString &proposed, const QStringList &recognized);

} // namespace NameCuePrompt

} // namespace sayloom

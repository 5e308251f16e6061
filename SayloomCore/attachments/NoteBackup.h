#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace sayloom {

// Which attached text and Markdown notes go into a store snapshot: small text files first, each
// at most `maxFileBytes`, all together at most `budgetBytes`. Other kinds of files are left out.
namespace NoteBackup {

struct Candidate {
    QUuid id;
    QString fileName;
    qint64 byteSize = 0;
    bool operator==(const Candidate &) const = default;
};

struct Plan {
    QList<Candidate> take;
    QList<Candidate> skippedTooBig;
    QList<Candidate> skippedOverBudget;
};

// Whether a file name has a Markdown or plain-text extension.
bool isNoteFile(const QString &fileName);
// Sorts by size, then identifier text, and fills the budget in that order.
Plan plan(const QList<Candidate> &candidates, qint64 maxFileBytes, qint64 budgetBytes);

struct Measured {
    QList<std::pair<Candidate, qint64>> sized;   // by current size, then identifier text
    QList<Candidate> unsized;
};
Measured measure(const QList<Candidate> &candidates, const std::function<std::optional<qint64>(const Candidate &)> &currentSize);

} // namespace NoteBackup

} // namespace sayloom

#pragma once

#include "records/Speaker.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace sayloom {

class ModelContext;

// Folding duplicate records of one person into one (the restore half of the speaker store).
namespace SpeakerStore {

struct RestorePlan {
    std::optional<QString> name;   // the surviving record's name; none when no record was found
    qint64 turns = 0;              // utterances of all the folded records together
    qint64 duplicatesFolded = 0;   // records folded into the survivor
    bool needsFlag = false;        // the survivor is not marked as named yet
    bool operator==(const RestorePlan &) const = default;
};

using Candidate = std::pair<Speaker, qint64>;   // a record and the number of its utterances

// The records other than the owner whose trimmed, lower-cased name equals the trimmed,
// lower-cased request, most utterances first, older records first among equals. A failed fetch
// gives no candidates, a failed count 0. Changes nothing.
QList<Candidate> duplicatesNamed(const QString &name, ModelContext &context);
// The plan for a non-empty candidate list: the first record survives.
RestorePlan restorePlan(const QList<Candidate> &candidates);
// Folds the candidates that still belong to a context into the first one and marks it named when
// its own name is a person's name. Answers the plan computed before folding; does not save.
RestorePlan restore(const QList<Candidate> &candidates, ModelContext &context);
// The single-name forms: none when the name is not a person's name or nobody bears it.
std::optional<RestorePlan> restorePlan(const QString &name, ModelContext &context);
std::optional<RestorePlan> restore(const QString &name, ModelContext &context);

} // namespace SpeakerStore

} // namespace sayloom

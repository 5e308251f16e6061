#pragma once

#include "foundation/Cancellation.h"
#include "journal/NameCueJournal.h"
#include "llm/LLMCorrectionService.h"
#include "llm/NameCuePrompt.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>
#include <utility>

namespace sayloom {

class Meeting;
class Speaker;

// The names-from-conversation pass: asks the language model who the still unnamed voices of a
// meeting are, judging only by what is said, and keeps the answer in the name-cue journal. A
// shadow pass: nothing is shown or applied, the store never changes. The application state runs
// it after the automatic post-processing (entry checks, busy channel); this namespace holds the
// input building on the main thread and the request with its journal line.
namespace NameCuePass {

// The setting that switches the pass on; absent counts as off.
inline const QString settingKey = QStringLiteral("sayloom.recognition.nameCueShadow");
// The prefix of every lifecycle-log line of the pass.
inline const QString logPrefix = QStringLiteral("ТЕНЕВОЙ РАЗБОР ИМЁН: ");
inline const QString unreadableAnswer = QStringLiteral("ответ без JSON assignments");

struct Voice {
    QString label;
    QUuid speakerID;
    QString name;
    double speech = 0;                         // seconds, to one decimal
    QList<std::array<double, 2>> spans;        // merged speaking intervals
    bool operator==(const Voice &) const = default;
};

struct Input {
    QList<NameCuePrompt::Row> rows;
    QList<Voice> voices;
    QStringList candidates;
    QStringList candidateSources;   // "calendar", "roster", "people", each once, in that order
    QStringList recognizedNames;
    bool operator==(const Input &) const = default;
};

using SpeakingTable = QHash<QUuid, QList<std::pair<double, double>>>;

// The input of a meeting, or none when no unnamed voice (other than the owner's) spoke.
std::optional<Input> input(const Meeting &meeting, const QStringList &knownNames);
Voice voice(const Speaker &speaker, const SpeakingTable &table);
// Appends each trimmed person name that matches no candidate yet; the source once when any was added.
void addCandidates(const QStringList &names, const QString &source, QStringList &candidates, QStringList &sources);

// The journal's proposals: one per voice, matched by normalised label (the first assignment of a
// label counts); none of them suggests anything without assignments.
QList<NameCueJournal::Proposal> proposals(const Input &input, const std::optional<QList<NameCuePrompt::Assignment>> &assignments);

// Asks the model through `service`, appends the journal line to `journalPath` and writes the
// lifecycle lines. A cancellation, or a cancelled token once the answer arrived, ends it silently.
QCoro::Task<> proposeNames(Input input, QUuid meetingID, bool reprocess, LLMCorrectionService::Config config,
                           const LLMCorrectionService *service, QString journalPath, CancellationToken token);

} // namespace NameCuePass

} // namespace sayloom

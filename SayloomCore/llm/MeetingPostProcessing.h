#pragma once

#include "foundation/Cancellation.h"
#include "foundation/Date.h"
#include "llm/LLMCorrectionService.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace sayloom {

class Meeting;
class ModelContext;
class PipelineDiagnostics;
class Utterance;

// The language-model post-processing of one meeting: its lines corrected, a summary written and,
// while the meeting still carries its default title, a title suggested, each as the configuration
// says. Every request is a point where the user may edit, rename, delete or stop; so each step
// fetches the meeting or the lines again by id and checks again before it writes, and a hand
// edit is never replaced. Everything goes to the run's diagnostics; nothing is shown. Main thread.
namespace MeetingPostProcessing {

struct Run {
    const LLMCorrectionService *service = nullptr;
    LLMCorrectionService::Config config;
    ModelContext *context = nullptr;
    PipelineDiagnostics *diagnostics = nullptr;
    std::optional<QString> stepLabel;   // names the run on the progress line
    QString suffix;                     // appended to every progress message
    CancellationToken token;
    // Publishes a line of the improvement's progress (message, fraction).
    std::function<void(const QString &message, std::optional<double> fraction)> progress;
};

// Runs the procedure for the meeting and the lines the caller took; never throws.
QCoro::Task<> run(Meeting meeting, QList<Utterance> utterances, Run run);

// "=== <header> (2026-12-15 20:50:41 +0000) ===" for a moment.
QString headerLine(const QString &header, Date at);
// The endpoint as the run log writes it: scheme, host and path only (no user, port, query or fragment).
QString endpointText(const QUrl &url);
// Appends the lines to the meeting's `recognitionLog` (old text first, joined with "\n", empty
// parts left out) and saves; a failed save is recorded with the store's health and taken back.
// Nothing when the meeting is gone. Answers whether the log was stored.
bool storeRunLog(const QUuid &meetingID, const QStringList &lines, ModelContext &context);

// Saves the context after a step's changes. A failure is recorded with the store's health; the
// step's own changes are taken back (the whole context when it had no other changes before the
// step, else through `revert`). Answers the failure's description, none when saved.
std::optional<QString> saveStep(ModelContext &context, bool hadOtherChanges, const QString &what,
                                const std::function<void()> &revert);

} // namespace MeetingPostProcessing

} // namespace sayloom

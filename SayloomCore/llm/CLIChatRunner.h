#pragma once

#include "foundation/Cancellation.h"
#include "llm/CommandLineTool.h"
#include "llm/LLMCorrectionService.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom {

// Runs a command-line chat tool (Claude Code or Codex) as a child process for one model call: the
// whole conversation, system text included, goes to its standard input (never onto its command
// line), its JSON output is read back. Each run gets a fresh, empty, private working folder that is
// removed afterwards, and the tool is started with its own switches that turn off its built-in
// tools, so a prompt cannot make it act on the user's files.
//
// Every failure is `LLMCorrectionService::LLMError` of the case `cli`; a cancelled run ends with
// `CancellationError`.
namespace CLIChatRunner {

using Messages = LLMCorrectionService::Messages;
using PartialText = LLMCorrectionService::PartialText;

// Each of standard output and standard error may bring this much; more fails the run.
inline constexpr qint64 outputLimitBytes = 16 * 1024 * 1024;
// How long a terminated child may take before it is killed.
inline constexpr int terminationGraceMilliseconds = 2000;
// How long `locate` waits for the login shell.
inline constexpr int locateTimeLimitMilliseconds = 5000;

struct ProcessResult {
    QString standardOutput;   // decoded as UTF-8 (empty when not valid), not trimmed
    QString standardError;    // decoded the same way, trimmed
    int status = 0;
    bool terminatedBySignal = false;
};

struct StreamJSONEvent {
    enum class Kind { delta, final, error, ignore };
    Kind kind = Kind::ignore;
    QString text;
    bool operator==(const StreamJSONEvent &) const = default;
};

struct Conversation {
    QString systemText;
    QString promptText;
};

// The answer read from a one-shot run's output, and whether it came from the tool's own result
// object (a claude result, a codex agent message) rather than from loose output.
struct FinalText {
    QString text;
    bool fromResultObject = false;
};

Conversation flattenConversation(const Messages &messages);
// The one-shot argument lists: the kind's fixed switches, "--model" with the model when set, then
// the user's extra arguments.
QStringList arguments(const CLISpec &spec);
// The streamed run of the claude kind.
QStringList streamArguments(const CLISpec &spec);
// The system text, a blank line and the prompt (the prompt alone without a system text).
QByteArray standardInput(const Conversation &conversation);
// The application's environment with the tools' usual folders added to PATH.
QProcessEnvironment environment();
// Throws LLMError (cli) for a result object that reports an error.
FinalText finalText(const QString &output, CLIKind kind);
std::optional<QString> codexEventText(const QJsonObject &event);
StreamJSONEvent parseStreamLine(QStringView line);

// The absolute path of an executable as the user's login shell finds it; none when the shell
// finds nothing executable or does not answer within five seconds. Blocks: run it off the main
// thread. Only plain command names (letters, digits, ".", "_", "-") are looked up.
std::optional<QString> locate(const QString &name);

// Starts one child in a fresh private working folder, feeds it `input`, collects both outputs and
// waits for its end or the time limit (then it is terminated, and killed after a grace period).
QCoro::Task<ProcessResult> run(QString executable, QStringList arguments, QByteArray input, double timeLimitSeconds,
                               CancellationToken token = {});
// One model call: the final answer text (possibly empty).
QCoro::Task<QString> chat(Messages messages, CLISpec spec, double timeLimitSeconds, CancellationToken token = {});
// The streamed call of the claude kind: `onPartial` receives the accumulated answer after every
// piece.
QCoro::Task<QString> chatStreaming(Messages messages, CLISpec spec, PartialText onPartial, double timeLimitSeconds,
                                   CancellationToken token = {});

} // namespace CLIChatRunner

} // namespace sayloom

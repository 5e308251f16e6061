#pragma once

#include <QString>
#include <QStringList>

namespace sayloom {

// The built-in prompts of the language-model passes, each a fixed text without a final line break
// unless said otherwise. Only the summary and the title prompts can be replaced by the user (in the
// settings); the others are fixed.
namespace DefaultPrompts {

// The system prompt of one correction batch: the base text, the filler paragraph when fillers are to
// be removed, and the closing paragraph, separated by blank lines.
QString correction(bool removeFillers);

// The meeting summary; the default of the summary prompt setting and the fallback of every
// meeting, person or project prompt that is blank.
const QString &summary();
// The title suggestion; the default of the title prompt setting.
const QString &title();
// Choosing the meetings that may hold the answer to a question.
const QString &meetingSelection();
// Answering over the assembled meeting context.
const QString &answer();
// Two or three follow-up questions.
const QString &followUps();
// The profile of one person from their own lines.
const QString &personPortrait();
// The summary of a project across its meetings.
const QString &projectSummary();
// The digest of the user's working day.
const QString &dayDigest();
// The start of the system prompt of the assistant with archive tools.
const QString &agentSystem();
// The self-check request before the assistant's final answer.
const QString &agentSelfCheck();
// How a command-line tool calls tools; the tool list follows directly (ends with a line break).
const QString &cliToolInstructions();
// The final command-line turn, when no tools are offered any more.
const QString &toolsUnavailable();
// Built-in summary prompts of earlier versions: a stored prompt equal to one of them is not the
// user's own text.
const QStringList &legacySummaryPrompts();

} // namespace DefaultPrompts

} // namespace sayloom

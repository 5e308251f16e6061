#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The journal of recognition decisions and call-app hints. So far the outcome of a redistributed
// line, which the roster's line targets plan with.
namespace sayloom::TalkHintJournal {

// What the call application's data said about a line that was spread over other participants.
enum class TalkLineOutcome { followed, phantom, unresolved };

// "followed", "phantom", "unresolved".
QString rawValue(TalkLineOutcome outcome);
// Exact, case-sensitive; none for any other text.
std::optional<TalkLineOutcome> talkLineOutcomeFromRawValue(QStringView text);

} // namespace sayloom::TalkHintJournal

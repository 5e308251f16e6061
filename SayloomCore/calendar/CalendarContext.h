#pragma once

#include "calendar/CalendarEventSnapshot.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace sayloom {

class Meeting;

// The texts through which a meeting's linked calendar event reaches language-model prompts, the
// assistant, its tools and the Markdown export. Every text is empty when the meeting has no
// readable event. Lengths are user-perceived characters.
namespace CalendarContext {

inline constexpr qsizetype promptAgendaLimit = 3000;
inline constexpr qsizetype assistantFullAgendaLimit = 5000;
inline constexpr qsizetype assistantBudgetAgendaLimit = 800;
inline constexpr qsizetype maximumInviteeNames = 25;

// "09:05–10:30" in the zone (the system's unless given).
QString timeRange(const CalendarEventSnapshot &event, const QTimeZone &zone = QTimeZone::systemTimeZone());
// "Встреча в календаре: «…», 09:05–10:30" and the organiser part.
QString headerLine(const CalendarEventSnapshot &event, const QTimeZone &zone = QTimeZone::systemTimeZone());
// At most 25 invitee names joined by ", ", then " и ещё N"; none without invitees.
std::optional<QString> inviteeLine(const CalendarEventSnapshot &event);
// The invitation text under its reference-data heading, cut to `limit` and marked when cut; none
// when the event has no agenda text.
std::optional<QString> agendaBlock(const CalendarEventSnapshot &event, qsizetype limit);

// Calendar linking and sending the agenda to language models are both switched on.
bool isEnabledForPrompts();
// Header, invitees and agenda (limit 3000) joined by line feeds, no line feed at the end; empty
// unless enabled for prompts.
QString promptBlock(const Meeting &meeting);
// The same lines with the given agenda limit, each ending with a line feed.
QString assistantBlock(const Meeting &meeting, qsizetype agendaLimit);
// "title", "time", "organizer" and "invited" (at most 25) of the event; not gated by settings.
std::optional<QJsonObject> toolPayload(const Meeting &meeting);
// "- **Встреча в календаре:** …" and "- **Приглашены:** …" for the Markdown export; not gated.
QStringList markdownLines(const Meeting &meeting, const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace CalendarContext

} // namespace sayloom

#pragma once

#include <QString>
#include <QTimeZone>

namespace sayloom {

class Meeting;
class Speaker;

// The short block of facts about one meeting that every language-model request about it carries
// beside the transcript: title, date, length, who spoke, which voice is the owner, and the linked
// calendar event. Reads the meeting through its relationships and changes nothing.
namespace MeetingContext {

// The lines joined with "\n", no line feed at the end; the date line is always present. The date
// is written in `zone` (the system's unless given).
QString text(const Meeting &meeting, const QTimeZone &zone = QTimeZone::systemTimeZone());
// The name, with the trimmed role and department that are set in parentheses.
QString participantLabel(const Speaker &participant);
// "Длительность: " text of a length: whole minutes (when 60 s or more) and the remaining seconds;
// the seconds rounded half away from zero first.
QString durationText(double seconds);

} // namespace MeetingContext

} // namespace sayloom

#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

class Meeting;
class Speaker;

// What the person profile pass tells the language model about a person: what they said, meeting
// by meeting, and the facts the user entered; and the signature of the meetings a profile is
// built from.
namespace PersonProfiler {

inline constexpr qsizetype maxCharsPerMeeting = 2000;
inline constexpr qsizetype maxTotalChars = 12000;

// The person's own lines (trimmed, blank ones dropped, joined by spaces, in time order) of each
// meeting as meeting blocks, newest first, joined by a blank line; empty when they said nothing.
QString evidence(const Speaker &person, const QList<Meeting> &meetings);
// Role and company, and "заметка пользователя: <note>", joined by "; "; none when both are empty.
std::optional<QString> knownFacts(const Speaker &person);

// "<number of meetings>|<latest start in whole seconds since 1970, fraction cut off>", "0|0" for
// no meetings. Reads each meeting's `startedAt` (observed).
QString meetingsSignature(const QList<Meeting> &meetings);

} // namespace PersonProfiler

} // namespace sayloom

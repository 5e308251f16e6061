#pragma once

#include <QList>
#include <QString>

namespace sayloom {

class Meeting;
class Speaker;

// The digest of a person given to a user-defined scenario: a line of profile fields, then the
// summaries (or transcripts) of the person's latest meetings.
namespace PersonScenarioDigest {

inline constexpr qsizetype maxCharsPerMeeting = 2000;
inline constexpr qsizetype maxTotalChars = 14000;

// "Профиль: …" and "Последние встречи с этим человеком (свежие сверху):" with the meeting blocks,
// the parts present joined by a blank line; empty when neither is present.
QString make(const Speaker &person, const QList<Meeting> &meetings);

} // namespace PersonScenarioDigest

} // namespace sayloom

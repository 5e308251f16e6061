#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

class Meeting;
class Project;

// What the project summary pass and project scenarios tell the language model about a project:
// the summaries (or transcripts) of its latest meetings and its note; and the signature of the
// meetings a summary is built from.
namespace ProjectProfiler {

inline constexpr qsizetype maxCharsPerMeeting = 2000;
inline constexpr qsizetype maxTotalChars = 12000;

// The meeting blocks of the meetings' summaries (else transcripts), newest first, joined by a blank
// line; empty when no meeting has either.
QString evidence(const QList<Meeting> &meetings);
// The trimmed note; none when it is blank.
std::optional<QString> knownFacts(const Project &project);

// The same text as `PersonProfiler::meetingsSignature`: count, "|", latest start in whole seconds.
QString signature(const QList<Meeting> &meetings);

} // namespace ProjectProfiler

} // namespace sayloom

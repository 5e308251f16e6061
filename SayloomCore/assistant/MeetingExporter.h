#pragma once

#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace sayloom {

class Meeting;

// The one Markdown form of a meeting (title, metadata, summary, transcript in paragraph groups)
// and the names its exports are saved under. Dates in the document are written in the locale
// and time zone given (the user's by default).
namespace MeetingExporter {

QString markdown(const Meeting &meeting, bool includeTranscript, const QLocale &locale = QLocale::system(),
                 const QTimeZone &zone = QTimeZone::systemTimeZone());
// "<title> yyyy-MM-dd" (the title trimmed, "Встреча" when empty; date in UTC), fitted so that the
// file names below take at most 255 bytes.
QString baseName(const Meeting &meeting);
QString markdownFileName(const Meeting &meeting);   // base name + ".md"
QString audioFileName(const Meeting &meeting);      // base name + ".m4a"
// List lines written with "—", "–", "-", "•" or "*" become "- " lines, set off from a paragraph
// above by an empty line; other lines stay as they are.
QString normalizedSummary(const QString &summary);

} // namespace MeetingExporter

} // namespace sayloom

#pragma once

#include "foundation/Date.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace sayloom {

class Meeting;

// The meeting blocks the dossiers give a language model: "Встреча «<title>» (<date>):", a line
// break and the meeting's text, newest meeting first, each text cut to a number of characters and
// the blocks cut at a total budget. Lengths are user-perceived characters.
namespace MeetingDossier {

// Formats days in the "ru_RU" medium date style ("17 дек. 2026 г."), the calendar day taken in the
// local time zone. One formatter serves one dossier.
class DateFormatter {
public:
    DateFormatter();
    ~DateFormatter();
    DateFormatter(const DateFormatter &) = delete;
    DateFormatter &operator=(const DateFormatter &) = delete;

    QString text(Date date) const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> m_implementation;
};

// "Встреча «<trimmed title>» (<date>):", or "Встреча (<date>):" for a blank title.
QString header(const Meeting &meeting, const DateFormatter &dates);

// The blocks of the meetings whose text (by `textOf`) is not empty, newest first (a stable sort,
// so equal starts keep the given order). A text longer than `maxCharsPerMeeting` keeps that many
// characters and gains "…". The walk stops at the first block that would take the running total
// of block lengths past `maxTotalChars`; the first block is always taken.
QStringList blocks(const QList<Meeting> &meetings, const std::function<QString(const Meeting &)> &textOf,
                   qsizetype maxCharsPerMeeting, qsizetype maxTotalChars);

// The meeting's trimmed summary, else its trimmed transcript.
QString summaryOrTranscript(const Meeting &meeting);

} // namespace MeetingDossier

} // namespace sayloom

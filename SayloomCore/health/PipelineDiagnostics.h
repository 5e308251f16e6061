#pragma once

#include "foundation/Date.h"

#include <QString>
#include <QStringList>

namespace sayloom {

// The diagnostic trail of one processing run: every decision about speakers, summaries and titles
// as one readable line, kept in memory for the run, written to the system log ("[SpeakerMatch]")
// and appended to "speakermatch.log" beside the recordings root of the storage location in force
// (created owner-only). One instance per run, used from that run's thread; several instances may
// write at once, each line being one append of its own. Logging never fails towards the caller.
class PipelineDiagnostics {
public:
    static inline const QString fileName = QStringLiteral("speakermatch.log");

    void log(const QString &message);

    const QStringList &lines() const { return m_lines; }
    // The lines joined with line feeds.
    QString text() const { return m_lines.join(QLatin1Char('\n')); }

    // "%.1f с" of the seconds from `start` to now (negative for a start in the future).
    static QString elapsed(Date start);
    // "%.1f с".
    static QString seconds(double value);

    // The file the next line goes to.
    static QString fileURL();
    // The file line of a message at a moment: "2026-03-05 14:07:09 +0000 [SpeakerMatch] <message>\n".
    static QString fileLine(const QString &message, double secondsSince1970);

private:
    QStringList m_lines;
};

} // namespace sayloom

#pragma once

#include "echo/EchoDedup.h"
#include "speech/TranscriptSegment.h"

#include <QList>
#include <QString>
#include <QStringList>

// Transcript helpers shared by the echo tests.
namespace sayloom::testing {

// Distinct long Russian words made of syllables: 0 → "бабаба", 1 → "бабаве", …
inline QString syntheticWord(int n)
{
    static const QStringList syllables{QStringLiteral("ба"), QStringLiteral("ве"), QStringLiteral("ги"),
                                       QStringLiteral("до"), QStringLiteral("жу"), QStringLiteral("за"),
                                       QStringLiteral("ки"), QStringLiteral("ло"), QStringLiteral("му"),
                                       QStringLiteral("ны")};
    return syllables[(n / 100) % 10] + syllables[(n / 10) % 10] + syllables[n % 10];
}

// The same lines: times and texts equal.
inline bool sameLines(const QList<TranscriptSegment> &a, const QList<TranscriptSegment> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].start != b[i].start || a[i].end != b[i].end || a[i].text != b[i].text)
            return false;
    return true;
}

// The words of all lines.
inline qint64 wordCount(const QList<TranscriptSegment> &lines)
{
    qint64 count = 0;
    for (const TranscriptSegment &line : lines)
        count += EchoDedup::words(line.text, line.start, line.end).size();
    return count;
}

} // namespace sayloom::testing

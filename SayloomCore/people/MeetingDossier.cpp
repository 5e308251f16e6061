#include "people/MeetingDossier.h"

#include "foundation/UnicodeText.h"
#include "records/Meeting.h"

#include <unicode/udat.h>

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::MeetingDossier {

struct DateFormatter::Implementation {
    UDateFormat *format = nullptr;
};

DateFormatter::DateFormatter() : m_implementation(std::make_unique<Implementation>())
{
    // The formatter works in UTC on noon of the local calendar day: the day is the local one, and
    // no zone data of the formatting library decides it.
    UErrorCode status = U_ZERO_ERROR;
    static const UChar utc[] = {u'U', u'T', u'C', 0};
    m_implementation->format = udat_open(UDAT_NONE, UDAT_MEDIUM, "ru_RU", utc, -1, nullptr, 0, &status);
    if (U_FAILURE(status)) {
        udat_close(m_implementation->format);
        m_implementation->format = nullptr;
    }
}

DateFormatter::~DateFormatter()
{
    if (m_implementation->format)
        udat_close(m_implementation->format);
}

QString DateFormatter::text(Date date) const
{
    QDate day = date.toLocalDateTime().date();
    if (!m_implementation->format || !day.isValid())
        return day.toString(Qt::ISODate);
    double noon = double(day.startOfDay(QTimeZone::utc()).toMSecsSinceEpoch()) + 12.0 * 3600.0 * 1000.0;
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[128];
    int32_t length = udat_format(m_implementation->format, noon, buffer, 128, nullptr, &status);
    if (U_FAILURE(status) || length > 128)
        return day.toString(Qt::ISODate);
    return QString(reinterpret_cast<const QChar *>(buffer), length);
}

QString header(const Meeting &meeting, const DateFormatter &dates)
{
    const QString date = dates.text(meeting.startedAt());
    const QString title = meeting.title().trimmed();
    if (title.isEmpty())
        return u"Встреча ("_s + date + u"):"_s;
    return u"Встреча «"_s + title + u"» ("_s + date + u"):"_s;
}

QStringList blocks(const QList<Meeting> &meetings, const std::function<QString(const Meeting &)> &textOf,
                   qsizetype maxCharsPerMeeting, qsizetype maxTotalChars)
{
    QList<Meeting> newestFirst = meetings;
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const Meeting &a, const Meeting &b) { return a.startedAt() > b.startedAt(); });
    DateFormatter dates;
    QStringList result;
    qsizetype total = 0;
    for (const Meeting &meeting : newestFirst) {
        QString text = textOf(meeting);
        if (text.isEmpty())
            continue;
        if (graphemeCount(text) > maxCharsPerMeeting)
            text = leadingGraphemes(text, maxCharsPerMeeting) + u'…';
        QString block = header(meeting, dates) + u'\n' + text;
        qsizetype length = graphemeCount(block);
        if (!result.isEmpty() && total + length > maxTotalChars)
            break;
        result.append(block);
        total += length;
    }
    return result;
}

QString summaryOrTranscript(const Meeting &meeting)
{
    QString summary = meeting.summary().value_or(QString()).trimmed();
    if (!summary.isEmpty())
        return summary;
    return meeting.transcriptText().trimmed();
}

} // namespace sayloom::MeetingDossier

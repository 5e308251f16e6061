#include "MeetingTitles.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

const QString titlePrefix = u"Встреча "_s;

} // namespace

QString MeetingTitles::defaultMeetingTitle(Date start, const QTimeZone &zone)
{
    static const QLocale russian(u"ru_RU"_s);
    return titlePrefix + russian.toString(start.toDateTime().toTimeZone(zone), u"d MMM, HH:mm"_s);
}

QString MeetingTitles::defaultMeetingTitle(Date start)
{
    return defaultMeetingTitle(start, QTimeZone::systemTimeZone());
}

bool MeetingTitles::isDefaultMeetingTitle(const QString &title, Date start)
{
    if (!title.startsWith(titlePrefix))
        return false;
    if (title == defaultMeetingTitle(start))
        return true;
    // Offsets in use lie between −12:00 and +14:00, on quarter hours.
    for (int quarter = -12 * 4; quarter <= 14 * 4; ++quarter) {
        if (title == defaultMeetingTitle(start, QTimeZone(quarter * 15 * 60)))
            return true;
    }
    return false;
}

} // namespace sayloom

#include "calendar/ActivityCalendarStrip.h"

#include "calendar/ArchiveCalendarTexts.h"
#include "editing/RussianTexts.h"
#include "foundation/IcuDateText.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::ActivityCalendarStrip {

QString summaryText(const ActivityCalendar &calendar, const QTimeZone &zone)
{
    QStringList parts{meetingsCountText(calendar.totalCount)};
    if (calendar.totalDuration >= 60)
        parts.append(shortDuration(calendar.totalDuration));
    if (calendar.peak && calendar.peak->duration >= 60)
        parts.append(u"пик — "_s + icuPatternText(u"d MMMM"_s, calendar.peak->date, zone) + u", "_s
                     + shortDuration(calendar.peak->duration));
    return parts.join(u" · "_s);
}

QString tooltipText(const ActivityCalendar::Day &day, const QTimeZone &zone)
{
    QString text = capitalizedText(icuPatternText(u"EEEEEE, d MMMM"_s, day.date, zone));
    if (day.count == 0)
        return text + u" — без встреч"_s;
    text += u" — "_s + meetingsCountText(day.count);
    if (day.duration >= 60)
        text += u", "_s + shortDuration(day.duration);
    return text;
}

QString weekLabel(const QList<std::optional<ActivityCalendar::Day>> &row, const QTimeZone &zone)
{
    for (const std::optional<ActivityCalendar::Day> &day : row) {
        if (day)
            return icuPatternText(u"d MMM"_s, day->date, zone).remove(u'.');
    }
    return QString();
}

double fillOpacity(int level, bool hovered)
{
    if (level <= 0)
        return 0.06;
    static constexpr double levels[] = {0.3, 0.5, 0.75, 1.0};
    const double base = levels[std::min(level, 4) - 1];
    return hovered ? std::min(base + 0.15, 1.0) : base;
}

bool usesAccent(int level)
{
    return level > 0;
}

bool isPickable(const ActivityCalendar::Day &day)
{
    return day.count >= 1;
}

} // namespace sayloom::ActivityCalendarStrip

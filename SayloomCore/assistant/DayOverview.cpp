#include "assistant/DayOverview.h"

#include "calendar/ArchiveCalendarTexts.h"
#include "foundation/IcuDateText.h"
#include "foundation/UnicodeText.h"
#include "editing/Graphemes.h"

#include <QHash>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

double nonNegative(double seconds)
{
    return seconds > 0 ? seconds : 0.0;
}

} // namespace

DayOverview::DayOverview(Date day, QList<Slot> slots, QList<Person> people, double totalDuration, Hours hours)
    : day(day), slots(std::move(slots)), people(std::move(people)), totalDuration(totalDuration), hours(hours)
{
}

DayOverview::DayOverview(Date anyMomentOfDay, const QList<MeetingInput> &meetings, const ArchiveCalendar &calendar)
{
    const Date start = calendar.startOfDay(anyMomentOfDay).value_or(anyMomentOfDay);
    const Date end = calendar.addingDays(start, 1).value_or(start.addingSeconds(86400));
    QList<MeetingInput> kept;
    for (const MeetingInput &meeting : meetings) {
        if (meeting.start >= start && meeting.start < end)
            kept.append(meeting);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const MeetingInput &a, const MeetingInput &b) { return a.start < b.start; });

    QList<QUuid> order;
    QHash<QUuid, Person> byID;
    for (const MeetingInput &meeting : std::as_const(kept)) {
        QSet<QUuid> seenHere;
        for (const Participant &participant : meeting.participants) {
            if (!participant.isNamed || participant.isLocalUser || seenHere.contains(participant.id))
                continue;
            seenHere.insert(participant.id);
            auto found = byID.find(participant.id);
            if (found == byID.end()) {
                order.append(participant.id);
                found = byID.insert(participant.id, Person{participant.id, participant.name, participant.initials,
                                                           participant.colorIndex, 0.0, 0});
            }
            found->sharedTime += nonNegative(meeting.duration);
            found->meetingCount += 1;
        }
    }
    for (const QUuid &id : std::as_const(order))
        people.append(byID.value(id));
    std::stable_sort(people.begin(), people.end(), [](const Person &a, const Person &b) {
        if (a.sharedTime != b.sharedTime)
            return a.sharedTime > b.sharedTime;
        return plainStringLess(a.name, b.name);
    });

    for (const MeetingInput &meeting : std::as_const(kept)) {
        slots.append(Slot{meeting.id, meeting.title, meeting.start, nonNegative(meeting.duration), meeting.isRecording,
                          meeting.isPending});
        totalDuration += nonNegative(meeting.duration);
    }
    hours = hoursRange(kept, start);
    day = start;
}

DayOverview::Hours DayOverview::hoursRange(const QList<MeetingInput> &meetings, Date dayStart)
{
    if (meetings.isEmpty())
        return defaultHours;
    int low = defaultHours.lower;
    int high = defaultHours.upper;
    for (const MeetingInput &meeting : meetings) {
        const double hour = meeting.start.secondsSince(dayStart) / 3600.0;
        if (!std::isfinite(hour))
            continue;
        const double first = std::max(std::floor(hour), 0.0);
        low = std::min(low, int(std::min(first, 24.0)));
        const double last = std::min(std::ceil(hour + nonNegative(meeting.duration) / 3600.0), 24.0);
        high = std::max(high, int(std::max(last, 0.0)));
    }
    return Hours{low, std::max(high, low + 1)};
}

double DayOverview::position(Date date) const
{
    const double span = double(hours.upper - hours.lower) * 3600.0;
    const double fraction = (date.secondsSince(day) - hours.lower * 3600.0) / span;
    return std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
}

double DayOverview::width(double seconds) const
{
    const double fraction = seconds / (double(hours.upper - hours.lower) * 3600.0);
    return std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
}

QString DayOverview::title(Date day, Date now, const ArchiveCalendar &calendar)
{
    const QTimeZone &zone = calendar.timeZone();
    const std::optional<QDate> date = calendar.dayOf(day);
    const std::optional<QDate> today = calendar.dayOf(now);
    const bool sameYear = date && today && date->year() == today->year();
    const QString datePart = icuPatternText(sameYear ? u"d MMMM"_s : u"d MMMM yyyy"_s, day, zone);
    const QString word = relativeDayName(day, now, calendar).value_or(icuPatternText(u"EEEE"_s, day, zone));
    return capitalizedText(word) + u", "_s + datePart;
}

std::optional<QString> DayOverview::relativeDayName(Date date, Date now, const ArchiveCalendar &calendar)
{
    if (calendar.isSameDay(date, now))
        return u"сегодня"_s;
    const std::optional<Date> dayBefore = calendar.addingDays(now, -1);
    if (dayBefore && calendar.isSameDay(date, *dayBefore))
        return u"вчера"_s;
    return std::nullopt;
}

QString DayOverview::shortName(const QString &name)
{
    const QStringList pieces = name.split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() >= 2) {
        const QList<QStringView> characters = graphemes(pieces[1]);
        if (!characters.isEmpty() && QChar::isLetter(firstCodePoint(characters.first())))
            return pieces[0] + u' ' + characters.first().toString() + u'.';
    }
    return name;
}

std::optional<Date> DayOverview::dayStart(const std::optional<Date> &date, const ArchiveCalendar &calendar)
{
    if (!date)
        return std::nullopt;
    return calendar.startOfDay(*date);
}

} // namespace sayloom

#include "llm/MeetingContext.h"

#include "calendar/CalendarContext.h"
#include "foundation/IcuDateText.h"
#include "records/Meeting.h"
#include "records/Speaker.h"

#include <QStringList>

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom::MeetingContext {

QString durationText(double seconds)
{
    const qint64 whole = qint64(std::round(seconds));
    QString text;
    if (whole >= 60)
        text = QString::number(whole / 60) + u" мин "_s;
    return text + QString::number(whole % 60) + u" с"_s;
}

QString participantLabel(const Speaker &participant)
{
    QStringList details;
    for (const QString &value : {participant.role().trimmed(), participant.department().trimmed()}) {
        if (!value.isEmpty())
            details.append(value);
    }
    if (details.isEmpty())
        return participant.name();
    return participant.name() + u" ("_s + details.join(u", "_s) + u')';
}

QString text(const Meeting &meeting, const QTimeZone &zone)
{
    QStringList lines;
    const QString title = meeting.title().trimmed();
    if (!title.isEmpty())
        lines.append(u"Название: "_s + title);
    lines.append(u"Дата: "_s + icuSkeletonText(u"EEEEdMMMMyHm"_s, meeting.startedAt(), zone));
    if (meeting.duration() > 0)
        lines.append(u"Длительность: "_s + durationText(meeting.duration()));

    const QList<Speaker> speakers = meeting.speakers();
    QStringList labels;
    for (const Speaker &speaker : speakers) {
        if (!speaker.name().isEmpty())
            labels.append(participantLabel(speaker));
    }
    if (!labels.isEmpty())
        lines.append(u"Участники: "_s + labels.join(u", "_s));

    for (const Speaker &speaker : speakers) {
        if (!speaker.isLocalUser())
            continue;
        const QString name = speaker.name().trimmed();
        if (!name.isEmpty() && !isOwnerAlias(name))
            lines.append(u"Владелец записи (тот, кто вёл встречу; в транскрипте — «"_s + name
                         + u"»): это сам пользователь."_s);
        break;
    }

    const QString calendar = CalendarContext::promptBlock(meeting);
    if (!calendar.isEmpty())
        lines.append(calendar);
    return lines.join(u'\n');
}

} // namespace sayloom::MeetingContext

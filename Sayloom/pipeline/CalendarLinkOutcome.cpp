#include "pipeline/CalendarLinkOutcome.h"

#include "appstate/MeetingTitles.h"
#include "appstate/StoreLookups.h"
#include "appstate/StoreSaving.h"
#include "capture/RecordingLifecycleLog.h"
#include "foundation/Log.h"
#include "foundation/UuidText.h"
#include "records/Meeting.h"
#include "settings/AppSettings.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace sayloom::CalendarLinking {

namespace {

// The stored dates count seconds from 2001-01-01 00:00 UTC.
constexpr double referenceDateOffset = 978'307'200.0;

QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QString what(const QUuid &meetingID)
{
    return u"календарь → "_s + uuidText(meetingID);
}

QString errorText(const std::exception &error)
{
    if (const auto *known = dynamic_cast<const Error *>(&error))
        return known->message();
    return QString::fromUtf8(error.what());
}

void storeLinkedEvent(Meeting &meeting, const CalendarEventSnapshot &event)
{
    const QString previousEventTitle = meeting.calendarEventTitle();
    meeting.setCalendarEventData(eventJson(event));
    meeting.setCalendarEventTitle(event.title);
    meeting.setCalendarCandidatesData(std::nullopt);
    meeting.setCalendarLinkStateRaw(u"linked"_s);
    if (!AppSettings::flagOn(AppSettings::calendarUseEventTitleKey))
        return;
    const QString title = event.title.trimmed();
    if (title.isEmpty() || title == meeting.title())
        return;
    const bool untouched = meeting.title() == MeetingTitles::defaultMeetingTitle(meeting.startedAt())
                           || (!previousEventTitle.isEmpty() && meeting.title() == previousEventTitle);
    if (untouched)
        meeting.setTitle(title);
}

} // namespace

QCoro::Task<CalendarLinkRun> runCalendarLinkAttempt(std::function<QCoro::Task<CalendarLinkOutcome>()> operation,
                                                    CancellationToken token)
{
    try {
        CalendarLinkOutcome outcome = co_await operation();
        if (token.isCancelled())
            co_return CalendarLinkRun{CalendarLinkRun::Cancelled{}};
        co_return CalendarLinkRun{std::move(outcome)};
    } catch (const CancellationError &) {
        co_return CalendarLinkRun{CalendarLinkRun::Cancelled{}};
    } catch (const CalwickCalendarError &error) {
        if (token.isCancelled())
            co_return CalendarLinkRun{CalendarLinkRun::Cancelled{}};
        co_return CalendarLinkRun{CalendarLinkRun::Failed{error}};
    } catch (const std::exception &error) {
        co_return CalendarLinkRun{
            CalendarLinkRun::Failed{CalwickCalendarError(CalwickCalendarError::Kind::other, errorText(error))}};
    }
}

void appendCalendarNote(Meeting &meeting, const QString &text)
{
    const QString line = u"[календарь] "_s + text;
    const QString log = meeting.recognitionLog().value_or(QString());
    meeting.setRecognitionLog(log.isEmpty() ? line : log + u'\n' + line);
}

void applyCalendarLinkRun(const CalendarLinkRun &run, const QUuid &meetingID, bool reportEveryFailure,
                          ModelContext &mainContext)
{
    if (std::holds_alternative<CalendarLinkRun::Cancelled>(run.value))
        return;
    std::optional<Meeting> found = StoreLookups::fetchMeeting(meetingID, mainContext);
    if (!found)
        return;
    Meeting meeting = *found;
    ModelContext &context = meeting.modelContext() ? *meeting.modelContext() : mainContext;
    const bool hadOtherChanges = context.hasChanges();

    if (const auto *outcome = std::get_if<CalendarLinkOutcome>(&run.value)) {
        if (const auto *linked = std::get_if<CalendarLinkOutcome::Linked>(&outcome->value)) {
            storeLinkedEvent(meeting, linked->event);
            appendCalendarNote(meeting, u"связано с «"_s + linked->event.title + u"» ("_s + timeRangeText(linked->event)
                                            + u')' + (linked->event.linkedByUser ? u", выбрано вручную"_s : QString()));
        } else if (const auto *ask = std::get_if<CalendarLinkOutcome::Ask>(&outcome->value)) {
            meeting.setCalendarCandidatesData(candidatesJson(ask->candidates));
            meeting.setCalendarLinkStateRaw(u"ask"_s);
            appendCalendarNote(meeting, (ask->candidates.size() < 2
                                             ? u"одна похожая встреча, но не наверняка"_s
                                             : u"несколько похожих встреч ("_s + QString::number(ask->candidates.size()) + u')')
                                            + u" — спрашиваем пользователя"_s);
        } else {
            meeting.setCalendarLinkStateRaw(u"none"_s);
            appendCalendarNote(meeting, u"в календаре на это время ничего нет"_s);
        }
    } else {
        const CalwickCalendarError &error = std::get<CalendarLinkRun::Failed>(run.value).error;
        const bool final = error.kind() == CalwickCalendarError::Kind::outsideCoverage
                           || error.kind() == CalwickCalendarError::Kind::eventGone;
        if (final || reportEveryFailure)
            appendCalendarNote(meeting, u"не связано: "_s + error.message());
        if (final)
            meeting.setCalendarLinkStateRaw(u"none"_s);
    }

    try {
        context.save();
    } catch (const std::exception &error) {
        const QString message = u"❌ КРИТИЧНОЕ СОХРАНЕНИЕ НЕ УДАЛОСЬ ("_s + what(meetingID) + u"): "_s + errorText(error);
        Log::write(u"Sayloom", message);
        RecordingLifecycleLog::log(message);
        if (!hadOtherChanges)
            context.rollback();
        StoreHealth::shared().recordSaveFailure(error, what(meetingID));
    }
}

bool unlinkCalendarEvent(Meeting &meeting)
{
    ModelContext *context = meeting.modelContext();
    if (!context)
        return false;
    const bool hadOtherChanges = context->hasChanges();
    if (const std::optional<CalendarEventSnapshot> event = CalendarEventSnapshot::ofMeeting(meeting))
        if (!event->title.isEmpty() && meeting.title() == event->title)
            meeting.setTitle(MeetingTitles::defaultMeetingTitle(meeting.startedAt()));
    meeting.setCalendarEventData(std::nullopt);
    meeting.setCalendarEventTitle(QString());
    meeting.setCalendarCandidatesData(std::nullopt);
    meeting.setCalendarLinkStateRaw(u"dismissed"_s);
    return StoreSaving::save(*context, hadOtherChanges, what(meeting.id()));
}

bool dismissCalendarNames(Meeting &meeting)
{
    ModelContext *context = meeting.modelContext();
    if (!context)
        return false;
    std::optional<CalendarEventSnapshot> event = CalendarEventSnapshot::ofMeeting(meeting);
    if (!event)
        return false;
    const bool hadOtherChanges = context->hasChanges();
    event->namesDismissed = true;
    meeting.setCalendarEventData(eventJson(*event));
    return StoreSaving::save(*context, hadOtherChanges, what(meeting.id()));
}

QString timeRangeText(const CalendarEventSnapshot &event)
{
    const QDateTime start = event.start.toDateTime().toLocalTime();
    const QDateTime end = event.end.toDateTime().toLocalTime();
    const QString endText = start.date() == end.date() ? end.toString(u"HH:mm"_s) : end.toString(u"dd.MM HH:mm"_s);
    return start.toString(u"HH:mm"_s) + u'–' + endText;
}

QByteArray eventJson(const CalendarEventSnapshot &event)
{
    QJsonArray attendees;
    for (const CalendarAttendee &person : event.attendees)
        attendees.append(QJsonObject{{u"name"_s, person.name},
                                     {u"email"_s, optionalText(person.email)},
                                     {u"kind"_s, person.kind},
                                     {u"response"_s, optionalText(person.response)},
                                     {u"isYou"_s, person.isYou}});
    const QJsonObject object{
        {u"eventID"_s, event.eventID},
        {u"title"_s, event.title},
        {u"start"_s, event.start.secondsSince1970() - referenceDateOffset},
        {u"end"_s, event.end.secondsSince1970() - referenceDateOffset},
        {u"organizer"_s, optionalText(event.organizer)},
        {u"userIsOrganizer"_s, event.userIsOrganizer},
        {u"location"_s, optionalText(event.location)},
        {u"platform"_s, optionalText(event.platform)},
        {u"icalUID"_s, optionalText(event.icalUID)},
        {u"seriesID"_s, optionalText(event.seriesID)},
        {u"isRecurring"_s, event.isRecurring},
        {u"attendees"_s, attendees},
        {u"agenda"_s, optionalText(event.agenda)},
        {u"agendaTruncated"_s, event.agendaTruncated},
        {u"linkedAt"_s, event.linkedAt.secondsSince1970() - referenceDateOffset},
        {u"linkedByUser"_s, event.linkedByUser},
        {u"namesDismissed"_s, event.namesDismissed},
    };
    // QJsonObject keeps its keys sorted.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray candidatesJson(const QList<CalendarCandidate> &candidates)
{
    QJsonArray array;
    for (const CalendarCandidate &candidate : candidates)
        array.append(QJsonObject{{u"eventID"_s, candidate.eventID},
                                 {u"title"_s, candidate.title},
                                 {u"start"_s, candidate.start.secondsSince1970() - referenceDateOffset},
                                 {u"end"_s, candidate.end.secondsSince1970() - referenceDateOffset}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace sayloom::CalendarLinking

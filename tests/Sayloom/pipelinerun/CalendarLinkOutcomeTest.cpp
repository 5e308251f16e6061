#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "appstate/MeetingTitles.h"
#include "capture/RecordingLifecycleLog.h"
#include "foundation/UuidText.h"
#include "pipeline/CalendarLinkOutcome.h"
#include "settings/AppSettings.h"
#include "storage/StoreHealth.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using namespace sayloom::CalendarLinking;

namespace {

CalendarEventSnapshot event(const QString &title, bool byUser = false)
{
    CalendarEventSnapshot snapshot;
    snapshot.eventID = u"E1"_s;
    snapshot.title = title;
    snapshot.start = Date(1'772'746'200);
    snapshot.end = Date(1'772'749'800);
    snapshot.linkedAt = Date(1'772'750'000);
    snapshot.linkedByUser = byUser;
    snapshot.attendees = {{u"Анна"_s, u"anna@example.org"_s, u"required"_s, std::nullopt, false}};
    return snapshot;
}

CalendarLinkRun linked(const CalendarEventSnapshot &snapshot)
{
    return {CalendarLinkOutcome{CalendarLinkOutcome::Linked{snapshot}}};
}

CalendarLinkRun failed(CalwickCalendarError::Kind kind, const QString &text)
{
    return {CalendarLinkRun::Failed{CalwickCalendarError(kind, text)}};
}

class CalendarOutcome : public ::testing::Test {
protected:
    AppSettings::StoreOverride settings;
    ArchiveFixture archive;
    QStringList lifecycle;

    void SetUp() override
    {
        RecordingLifecycleLog::setWriter([this](const QString &line) { lifecycle.append(line); });
        StoreHealth::shared().reset();
    }
    void TearDown() override
    {
        RecordingLifecycleLog::setWriter({});
        StoreHealth::shared().reset();
    }

    Meeting meeting(const std::optional<QString> &title = std::nullopt)
    {
        Meeting record = archive.meeting(u"x"_s, 1'772'746'000);
        record.setTitle(title.value_or(MeetingTitles::defaultMeetingTitle(record.startedAt())));
        archive.context().save();
        return record;
    }
    QString lastNote(const Meeting &record) { return record.recognitionLog().value_or(QString()).split(u'\n').last(); }
};

} // namespace

TEST_F(CalendarOutcome, ALinkedEventIsStoredNotedAndGivesAnUntouchedMeetingItsTitle)
{
    Meeting fresh = meeting();
    applyCalendarLinkRun(linked(event(u"Планёрка"_s, true)), fresh.id(), false, archive.context());
    EXPECT_EQ(fresh.calendarLinkStateRaw(), u"linked"_s);
    EXPECT_EQ(fresh.title(), u"Планёрка"_s);
    EXPECT_EQ(fresh.calendarEventTitle(), u"Планёрка"_s);
    EXPECT_EQ(CalendarEventSnapshot::ofMeeting(fresh), event(u"Планёрка"_s, true));
    EXPECT_EQ(lastNote(fresh), u"[календарь] связано с «Планёрка» ("_s + timeRangeText(event(u"x"_s))
                                   + u"), выбрано вручную"_s);

    Meeting retitled = meeting(u"Мой созвон"_s);
    applyCalendarLinkRun(linked(event(u"Планёрка"_s)), retitled.id(), false, archive.context());
    EXPECT_EQ(retitled.title(), u"Мой созвон"_s);
    EXPECT_FALSE(lastNote(retitled).endsWith(u"выбрано вручную"_s));

    // A meeting named after its earlier event follows the new one.
    applyCalendarLinkRun(linked(event(u"Ретро"_s)), fresh.id(), false, archive.context());
    EXPECT_EQ(fresh.title(), u"Ретро"_s);
}

TEST_F(CalendarOutcome, CandidatesNothingAndFailuresAreNoted)
{
    const CalendarCandidate candidate{u"E1"_s, u"Планёрка"_s, Date(1), Date(2)};
    struct Case {
        const char *name;
        CalendarLinkRun run;
        bool reportEveryFailure;
        QString state;
        std::optional<QString> note;
    };
    const Case cases[] = {
        {"one candidate", {CalendarLinkOutcome{CalendarLinkOutcome::Ask{{candidate}}}}, false, u"ask"_s,
         u"[календарь] одна похожая встреча, но не наверняка — спрашиваем пользователя"_s},
        {"three candidates", {CalendarLinkOutcome{CalendarLinkOutcome::Ask{{candidate, candidate, candidate}}}}, false,
         u"ask"_s, u"[календарь] несколько похожих встреч (3) — спрашиваем пользователя"_s},
        {"nothing", {CalendarLinkOutcome{CalendarLinkOutcome::Nothing{}}}, false, u"none"_s,
         u"[календарь] в календаре на это время ничего нет"_s},
        {"outside the window", failed(CalwickCalendarError::Kind::outsideCoverage, u"Встреча старше окна."_s), false,
         u"none"_s, u"[календарь] не связано: Встреча старше окна."_s},
        {"event gone", failed(CalwickCalendarError::Kind::eventGone, u"Событие удалено."_s), false, u"none"_s,
         u"[календарь] не связано: Событие удалено."_s},
        {"time-out, quietly", failed(CalwickCalendarError::Kind::other, u"Календарь не ответил."_s), false, QString(),
         std::nullopt},
        {"time-out, reported", failed(CalwickCalendarError::Kind::other, u"Календарь не ответил."_s), true, QString(),
         u"[календарь] не связано: Календарь не ответил."_s},
        {"cancelled", {CalendarLinkRun::Cancelled{}}, true, QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        Meeting record = meeting();
        applyCalendarLinkRun(c.run, record.id(), c.reportEveryFailure, archive.context());
        EXPECT_EQ(record.calendarLinkStateRaw(), c.state) << c.name;
        EXPECT_EQ(record.recognitionLog(), c.note) << c.name;
        EXPECT_FALSE(archive.context().hasChanges()) << c.name;
    }
    // A meeting deleted before the answer: nothing to write, nothing fails.
    applyCalendarLinkRun(linked(event(u"Планёрка"_s)), QUuid::createUuid(), true, archive.context());
    EXPECT_FALSE(archive.context().hasChanges());
}

TEST_F(CalendarOutcome, UnlinkingGivesBackTheDefaultTitleOnlyWhenTheEventGaveIt)
{
    Meeting fromEvent = meeting();
    applyCalendarLinkRun(linked(event(u"Планёрка"_s)), fromEvent.id(), false, archive.context());
    ASSERT_TRUE(unlinkCalendarEvent(fromEvent));
    EXPECT_EQ(fromEvent.title(), MeetingTitles::defaultMeetingTitle(fromEvent.startedAt()));
    EXPECT_EQ(fromEvent.calendarLinkStateRaw(), u"dismissed"_s);
    EXPECT_FALSE(fromEvent.calendarEventData());
    EXPECT_TRUE(fromEvent.calendarEventTitle().isEmpty());

    Meeting retitled = meeting(u"Мой созвон"_s);
    applyCalendarLinkRun(linked(event(u"Планёрка"_s)), retitled.id(), false, archive.context());
    ASSERT_TRUE(unlinkCalendarEvent(retitled));
    EXPECT_EQ(retitled.title(), u"Мой созвон"_s);
}

TEST_F(CalendarOutcome, DismissingNamesKeepsTheEvent)
{
    Meeting record = meeting();
    EXPECT_FALSE(dismissCalendarNames(record));
    applyCalendarLinkRun(linked(event(u"Планёрка"_s)), record.id(), false, archive.context());
    ASSERT_TRUE(dismissCalendarNames(record));
    const std::optional<CalendarEventSnapshot> stored = CalendarEventSnapshot::ofMeeting(record);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->namesDismissed);
    EXPECT_EQ(stored->title, u"Планёрка"_s);
}

TEST_F(CalendarOutcome, FailedSavesAreTakenBackAndReported)
{
    Meeting record = meeting();
    applyCalendarLinkRun(linked(event(u"Планёрка"_s)), record.id(), false, archive.context());
    ASSERT_TRUE(archive.runSql(
        u"CREATE TRIGGER refuse_meeting_update BEFORE UPDATE ON ZMEETING BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    const QString what = u"календарь → "_s + uuidText(record.id());

    // The link result: a critical line and one store-health record.
    applyCalendarLinkRun({CalendarLinkOutcome{CalendarLinkOutcome::Nothing{}}}, record.id(), false, archive.context());
    EXPECT_EQ(lifecycle.filter(u"❌ КРИТИЧНОЕ СОХРАНЕНИЕ НЕ УДАЛОСЬ ("_s + what + u"): "_s).size(), 1);
    ASSERT_TRUE(StoreHealth::shared().failure());
    EXPECT_EQ(StoreHealth::shared().failure()->count, 1);
    EXPECT_EQ(record.calendarLinkStateRaw(), u"linked"_s);

    // Unlinking and dismissing never report success over a failed save.
    EXPECT_FALSE(unlinkCalendarEvent(record));
    EXPECT_EQ(record.calendarLinkStateRaw(), u"linked"_s);
    EXPECT_EQ(record.title(), u"Планёрка"_s);
    EXPECT_FALSE(dismissCalendarNames(record));
    EXPECT_FALSE(CalendarEventSnapshot::ofMeeting(record)->namesDismissed);
    EXPECT_EQ(StoreHealth::shared().failure()->count, 3);
    EXPECT_FALSE(archive.context().hasChanges());
}

TEST(CalendarAttempt, TheWidgetsEndIsMappedToARun)
{
    auto attempt = [](std::function<QCoro::Task<CalendarLinkOutcome>()> operation, bool cancel) {
        CancellationSource source;
        if (cancel)
            source.cancel();
        const CancellationToken token = source.token();
        return runSync(runCalendarLinkAttempt(operation, token));
    };
    const auto answers = []() -> QCoro::Task<CalendarLinkOutcome> {
        co_return CalendarLinkOutcome{CalendarLinkOutcome::Nothing{}};
    };
    const auto widgetFails = []() -> QCoro::Task<CalendarLinkOutcome> {
        throw CalwickCalendarError(CalwickCalendarError::Kind::eventGone, u"Событие удалено."_s);
        co_return CalendarLinkOutcome{};
    };
    const auto somethingElseFails = []() -> QCoro::Task<CalendarLinkOutcome> {
        throw SimpleError(u"Сбой."_s);
        co_return CalendarLinkOutcome{};
    };
    const auto stopped = []() -> QCoro::Task<CalendarLinkOutcome> {
        throw CancellationError();
        co_return CalendarLinkOutcome{};
    };
    EXPECT_TRUE(std::holds_alternative<CalendarLinkOutcome>(attempt(answers, false).value));
    EXPECT_TRUE(std::holds_alternative<CalendarLinkRun::Cancelled>(attempt(answers, true).value));
    const CalendarLinkRun gone = attempt(widgetFails, false);
    ASSERT_TRUE(std::holds_alternative<CalendarLinkRun::Failed>(gone.value));
    EXPECT_EQ(std::get<CalendarLinkRun::Failed>(gone.value).error.kind(), CalwickCalendarError::Kind::eventGone);
    EXPECT_TRUE(std::holds_alternative<CalendarLinkRun::Cancelled>(attempt(widgetFails, true).value));
    const CalendarLinkRun other = attempt(somethingElseFails, false);
    ASSERT_TRUE(std::holds_alternative<CalendarLinkRun::Failed>(other.value));
    EXPECT_EQ(std::get<CalendarLinkRun::Failed>(other.value).error.message(), u"Сбой."_s);
    EXPECT_TRUE(std::holds_alternative<CalendarLinkRun::Cancelled>(attempt(stopped, false).value));
}

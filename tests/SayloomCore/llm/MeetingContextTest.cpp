// The facts about a meeting that its language-model prompts carry.

#include "ArchiveFixture.h"

#include "llm/MeetingContext.h"
#include "settings/AppSettings.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

const QTimeZone moscow("Europe/Moscow");
// 2026-03-05 21:30 UTC, a Thursday: 00:30 on Friday in Moscow.
constexpr double start = 1'772'746'200;
// The words ICU gives for the locale (a narrow no-break space before the year's abbreviation).
const QString dateLine = u"Дата: пятница, 6 марта 2026\u202Fг. в 00:30"_s;

TEST(MeetingContext, DurationTable)
{
    struct Case {
        double seconds;
        QString text;
    };
    const QList<Case> cases{{59.5, u"1 мин 0 с"_s}, {59.4, u"59 с"_s}, {0.4, u"0 с"_s}, {5400, u"90 мин 0 с"_s}, {61.5, u"1 мин 2 с"_s}};
    for (const Case &c : cases)
        EXPECT_EQ(MeetingContext::durationText(c.seconds), c.text) << c.seconds;
}

TEST(MeetingContext, BareMeetingHasOnlyItsDate)
{
    ArchiveFixture archive;
    Meeting meeting = archive.meeting(u"   "_s, start);
    EXPECT_EQ(MeetingContext::text(meeting, moscow), dateLine);
}

TEST(MeetingContext, TitleLengthParticipantsAndOwner)
{
    ArchiveFixture archive;
    Speaker owner(QUuid::createUuid(), u" Максим "_s, std::nullopt, std::nullopt, true, true);
    Speaker secondOwner(QUuid::createUuid(), u"Другой я"_s, std::nullopt, std::nullopt, true, true);
    Speaker anna = archive.speaker(u"Анна"_s);
    anna.setRole(u"PM"_s);
    Speaker nameless(QUuid::createUuid(), QString());
    Speaker peter = archive.speaker(u"Пётр"_s);
    peter.setRole(u" Lead "_s);
    peter.setDepartment(u"Продажи"_s);
    for (const Speaker &speaker : {owner, secondOwner, nameless})
        archive.context().insert(speaker);
    Meeting meeting = MeetingBuilder(archive, u" Бюджет "_s, start, 59.5)
                          .line(0, 1, u"a"_s, nameless)
                          .line(1, 2, u"b"_s, owner)
                          .line(2, 3, u"c"_s, anna)
                          .line(3, 4, u"d"_s, secondOwner)
                          .line(4, 5, u"e"_s, peter)
                          .build();
    EXPECT_EQ(MeetingContext::text(meeting, moscow),
              u"Название: Бюджет\n"_s + dateLine
                  + u"\nДлительность: 1 мин 0 с\nУчастники:  Максим , Анна (PM), Другой я, Пётр (Lead, Продажи)\n"
                    u"Владелец записи (тот, кто вёл встречу; в транскрипте — «Максим»): это сам пользователь."_s);

    // An owner called by the default name gives no owner line, in any case and with blanks.
    owner.setName(u" я "_s);
    EXPECT_FALSE(MeetingContext::text(meeting, moscow).contains(u"Владелец записи"_s));
}

TEST(MeetingContext, CalendarBlockOnlyWhenLinkingIsOn)
{
    AppSettings::StoreOverride settings;
    ArchiveFixture archive;
    Meeting meeting = archive.meeting(u"Созвон"_s, start);
    meeting.setCalendarEventData(
        u"{\"eventID\":\"e1\",\"title\":\"Планёрка\",\"start\":794016000,\"end\":794019600,\"userIsOrganizer\":true,"
        u"\"isRecurring\":false,\"attendees\":[],\"agendaTruncated\":false,\"linkedAt\":0,\"linkedByUser\":false,"
        u"\"namesDismissed\":false}"_s.toUtf8());
    EXPECT_FALSE(MeetingContext::text(meeting, moscow).contains(u"Встреча в календаре"_s));
    AppSettings::setCalwickWidgetEnabled(true);
    const QString text = MeetingContext::text(meeting, moscow);
    EXPECT_TRUE(text.startsWith(u"Название: Созвон\n"_s + dateLine + u"\nВстреча в календаре: «Планёрка»"_s)) << text.toStdString();
}

} // namespace

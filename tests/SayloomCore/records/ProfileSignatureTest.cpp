#include "RecordsTestSupport.h"

#include "people/PersonProfiler.h"
#include "people/ProjectProfiler.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;

namespace {

Meeting meetingAt(double startedAt)
{
    return Meeting(QUuid::createUuid(), u"Встреча"_s, Date(startedAt));
}

} // namespace

TEST(ProfileSignature, CountAndLatestWholeSecond)
{
    EXPECT_EQ(PersonProfiler::meetingsSignature({}), u"0|0"_s);
    EXPECT_EQ(PersonProfiler::meetingsSignature({meetingAt(1700000000.9), meetingAt(1600000000)}), u"2|1700000000"_s);
    EXPECT_EQ(ProjectProfiler::signature({meetingAt(-1.5)}), u"1|-1"_s);   // cut toward zero
    EXPECT_EQ(ProjectProfiler::signature({meetingAt(5), meetingAt(5)}), PersonProfiler::meetingsSignature({meetingAt(5), meetingAt(5)}));
}

TEST(ProfileSignature, ProjectSummaryStaleness)
{
    Project project(QUuid::createUuid(), u"Проект"_s);
    QList<Meeting> meetings = {meetingAt(1700000000), meetingAt(1700100000)};
    project.setAutoSummary(u"сводка"_s);
    project.setAutoSummarySignature(ProjectProfiler::signature(meetings));
    EXPECT_TRUE(project.hasAutoSummary());
    EXPECT_FALSE(project.isAutoSummaryStale(meetings));
    meetings.first().setTitle(u"Новое название"_s);
    EXPECT_FALSE(project.isAutoSummaryStale(meetings));
    meetings.append(meetingAt(1600000000));   // older, but the count changed
    EXPECT_TRUE(project.isAutoSummaryStale(meetings));

    project.setAutoSummary(u" \n "_s);
    EXPECT_FALSE(project.hasAutoSummary());
    EXPECT_FALSE(project.isAutoSummaryStale(meetings));

    Project empty(QUuid::createUuid(), u"Пустой"_s);
    empty.setAutoSummary(u"ничего"_s);
    empty.setAutoSummarySignature(ProjectProfiler::signature({}));
    EXPECT_FALSE(empty.isAutoSummaryStale({}));
}

TEST(ProfileSignature, PersonProfileStaleness)
{
    Speaker person(QUuid::createUuid(), u"Анна"_s);
    QList<Meeting> meetings = {meetingAt(1700000000)};
    EXPECT_FALSE(person.isAutoProfileStale(meetings));   // no profile yet
    person.setAutoProfile(u"профиль"_s);
    person.setAutoProfileSignature(PersonProfiler::meetingsSignature(meetings));
    EXPECT_TRUE(person.hasAutoProfile());
    EXPECT_FALSE(person.isAutoProfileStale(meetings));
    meetings.first().setStartedAt(Date(1700000001));
    EXPECT_TRUE(person.isAutoProfileStale(meetings));
}

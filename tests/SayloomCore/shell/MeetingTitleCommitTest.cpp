// Committing a typed meeting title on the real store file.

#include "ArchiveFixture.h"

#include "appstate/MeetingTitles.h"
#include "records/Records.h"
#include "shell/MeetingTitleCommit.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

class TitleCommitTest : public ::testing::Test {
protected:
    void SetUp() override { StoreHealth::shared().reset(); }
    void TearDown() override { StoreHealth::shared().reset(); }

    QString storedTitle(const QUuid &id)
    {
        auto container = archive.openAgain();
        for (const Meeting &meeting : container->mainContext().fetch(FetchDescriptor<Meeting>()))
            if (meeting.id() == id)
                return meeting.title();
        return {};
    }

    ArchiveFixture archive;
};

TEST_F(TitleCommitTest, TrimmedTextOrTheDefaultTitleIsSavedOnlyWhenItChanges)
{
    Meeting meeting = archive.meeting(u"Встреча"_s, 1'772'746'200);
    archive.context().save();
    EXPECT_EQ(commitMeetingTitle(meeting, u"  Планёрка \n"_s, archive.context()), TitleCommit::changed);
    EXPECT_EQ(storedTitle(meeting.id()), u"Планёрка"_s);
    EXPECT_EQ(commitMeetingTitle(meeting, u"Планёрка"_s, archive.context()), TitleCommit::unchanged);
    EXPECT_EQ(commitMeetingTitle(meeting, u" \t\n"_s, archive.context()), TitleCommit::changed);
    EXPECT_EQ(storedTitle(meeting.id()), MeetingTitles::defaultMeetingTitle(meeting.startedAt()));
    EXPECT_FALSE(archive.context().hasChanges());
}

TEST_F(TitleCommitTest, AMeetingNoLongerInTheStoreIsLeftAlone)
{
    Meeting meeting = archive.meeting(u"Старое"_s, 1'772'746'200);
    archive.context().save();
    archive.context().remove(meeting);
    archive.context().save();
    EXPECT_EQ(commitMeetingTitle(meeting, u"Новое"_s, archive.context()), TitleCommit::notInStore);
    EXPECT_FALSE(StoreHealth::shared().failure());
}

TEST_F(TitleCommitTest, AFailedSaveIsReportedAndTakesBackOnlyItsOwnChange)
{
    Meeting meeting = archive.meeting(u"Старое"_s, 1'772'746'200);
    Meeting other = archive.meeting(u"Другая"_s, 1'772'749'800);
    archive.context().save();
    ASSERT_TRUE(archive.runSql(u"CREATE TRIGGER refuse BEFORE UPDATE ON ZMEETING BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));

    // Alone in the context: the change goes back with the failed save.
    EXPECT_EQ(commitMeetingTitle(meeting, u"Новое"_s, archive.context()), TitleCommit::failed);
    EXPECT_EQ(meeting.title(), u"Старое"_s);
    ASSERT_TRUE(StoreHealth::shared().failure());
    EXPECT_EQ(StoreHealth::shared().failure()->count, 1);

    // With other pending work: that work stays pending, only the title goes back.
    other.setTitle(u"Правка другой встречи"_s);
    EXPECT_EQ(commitMeetingTitle(meeting, u"Новое"_s, archive.context()), TitleCommit::failed);
    EXPECT_EQ(meeting.title(), u"Старое"_s);
    EXPECT_EQ(other.title(), u"Правка другой встречи"_s);
    EXPECT_TRUE(archive.context().hasChanges());
    EXPECT_EQ(StoreHealth::shared().failure()->count, 2);
    EXPECT_EQ(storedTitle(meeting.id()), u"Старое"_s);
}

} // namespace

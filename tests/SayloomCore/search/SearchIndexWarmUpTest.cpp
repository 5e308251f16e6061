#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "search/SearchIndexWarmUp.h"
#include "search/TranscriptSearchIndex.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

struct WarmArchive {
    ArchiveFixture fixture;
    QList<Meeting> first;
    QList<Meeting> second;

    WarmArchive()
    {
        for (int n = 0; n < 3; ++n) {
            first.append(MeetingBuilder(fixture, u"Первая %1"_s.arg(n), 1'700'000'000 + n).line(0, 1, u"бюджет"_s).build());
            second.append(MeetingBuilder(fixture, u"Вторая %1"_s.arg(n), 1'700'100'000 + n).line(0, 1, u"план"_s).build());
        }
        fixture.context().save();
    }
};

// Starts a coroutine and keeps it; `done` tells when it ended.
struct Running {
    QCoro::Task<> task;
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
};

QCoro::Task<> finish(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    co_await task;
    *done = true;
}

std::shared_ptr<bool> start(SearchIndexWarmUp &warmUp, const QList<Meeting> &meetings, std::vector<Running> &running)
{
    Running run;
    run.task = finish(warmUp.warm(meetings), run.done);
    running.push_back(std::move(run));
    return running.back().done;
}

} // namespace

TEST(SearchIndexWarmUp, ASecondCallerWaitsAndThenWarmsWhatIsStillMissing)
{
    WarmArchive archive;
    TranscriptSearchIndex index;
    SearchIndexWarmUp warmUp(index, archive.fixture.sharedContainer());
    std::vector<Running> running;

    const auto same = start(warmUp, archive.first, running);
    EXPECT_TRUE(warmUp.isRunning());
    const auto again = start(warmUp, archive.first, running);
    const auto other = start(warmUp, archive.second, running);
    ASSERT_TRUE(waitUntil([&] { return *same && *again && *other; }));
    // One build for the first meetings, shared by both of their callers; one for the others.
    EXPECT_EQ(warmUp.buildsStarted(), 2);
    EXPECT_TRUE(index.uncachedMeetingIDs(archive.first + archive.second).isEmpty());
    EXPECT_FALSE(warmUp.isRunning());

    // Everything cached: no build at all.
    runSync(warmUp.warm(archive.second));
    EXPECT_EQ(warmUp.buildsStarted(), 2);
    EXPECT_EQ(index.cachedDocuments({archive.first[0].id()}).last().text, u"бюджет"_s);
}

TEST(SearchIndexWarmUp, GivesUpAfterThreeBuildsLostToEmptyings)
{
    WarmArchive archive;
    TranscriptSearchIndex index;
    SearchIndexWarmUp warmUp(index, archive.fixture.sharedContainer());
    // Every build finds the index emptied before its result comes back.
    warmUp.setBuildStartedObserver([&index] { index.invalidate(); });
    runSync(warmUp.warm(archive.first));
    EXPECT_EQ(warmUp.buildsStarted(), SearchIndexWarmUp::maxBuilds);
    EXPECT_TRUE(index.cache().isEmpty());

    // Emptied only once: the second build is stored.
    int builds = 0;
    warmUp.setBuildStartedObserver([&index, &builds] {
        if (builds++ == 0)
            index.invalidate();
    });
    runSync(warmUp.warm(archive.first));
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(index.cache().size(), 3);
}

TEST(SearchIndexWarmUp, ACancelledWarmUpStoresNothing)
{
    WarmArchive archive;
    TranscriptSearchIndex index;
    SearchIndexWarmUp warmUp(index, archive.fixture.sharedContainer());
    warmUp.setBuildStartedObserver([&warmUp] { warmUp.cancel(); });
    runSync(warmUp.warm(archive.first));
    EXPECT_EQ(warmUp.buildsStarted(), 1);
    EXPECT_TRUE(index.cache().isEmpty());
    EXPECT_FALSE(warmUp.isRunning());
}

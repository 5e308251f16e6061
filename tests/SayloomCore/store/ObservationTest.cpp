#include "TestRecords.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

struct Heard {
    QList<std::pair<Record, int>> will;
    QList<std::pair<Record, int>> did;
};

std::unique_ptr<Observer> observerInto(Heard &heard)
{
    return std::make_unique<Observer>([&](const Record &r, int p) { heard.will.append({r, p}); },
                                      [&](const Record &r, int p) { heard.did.append({r, p}); });
}

} // namespace

TEST(Observation, OnlyThePairsReadAreTold)
{
    Meeting meeting(QUuid::createUuid(), u"Встреча"_s, Date(1), 1, u"done"_s);
    Meeting other(QUuid::createUuid(), u"Другая"_s, Date(1), 1, u"done"_s);
    Heard heard;
    auto observer = observerInto(heard);
    observer->track([&] {
        meeting.title();
        other.duration();
    });
    EXPECT_EQ(observer->pairCount(), 2);

    meeting.setProcessingState(u"processing"_s);   // not read
    other.setTitle(u"x"_s);                        // another record's title
    EXPECT_TRUE(heard.did.isEmpty());

    meeting.setTitle(u"Встреча"_s);   // same value: still announced
    ASSERT_EQ(heard.will.size(), 1);
    ASSERT_EQ(heard.did.size(), 1);
    EXPECT_EQ(heard.did.first().first, meeting);
    EXPECT_EQ(heard.did.first().second, int(Meeting::Title));
}

TEST(Observation, InverseEndsAreAnnouncedToTheirObservers)
{
    Meeting meeting(QUuid::createUuid(), u"Встреча"_s, Date(1), 1, u"done"_s);
    Utterance line(QUuid::createUuid(), 0, 1, u"Да"_s);
    Heard heard;
    auto observer = observerInto(heard);
    observer->track([&] { meeting.utterances(); });
    line.setMeeting(meeting);
    ASSERT_EQ(heard.did.size(), 1);
    EXPECT_EQ(heard.did.first().second, int(Meeting::Utterances));
}

TEST(Observation, ClearingOrDestroyingStopsListening)
{
    Meeting meeting(QUuid::createUuid(), u"Встреча"_s, Date(1), 1, u"done"_s);
    Heard heard;
    auto observer = observerInto(heard);
    observer->track([&] { meeting.title(); });
    observer->clear();
    meeting.setTitle(u"a"_s);
    EXPECT_TRUE(heard.did.isEmpty());
    observer->track([&] { meeting.title(); });
    observer.reset();
    meeting.setTitle(u"b"_s);   // no dangling observer is called
    EXPECT_TRUE(heard.did.isEmpty());
}

TEST(Observation, RecordDyingBeforeObserverIsForgotten)
{
    Heard heard;
    auto observer = observerInto(heard);
    {
        Meeting meeting(QUuid::createUuid(), u"Встреча"_s, Date(1), 1, u"done"_s);
        observer->track([&] { meeting.title(); });
        EXPECT_EQ(observer->pairCount(), 1);
    }
    EXPECT_EQ(observer->pairCount(), 0);
}

TEST(Observation, NestedObserversRecordTheirOwnReads)
{
    Meeting meeting(QUuid::createUuid(), u"Встреча"_s, Date(1), 1, u"done"_s);
    Heard outerHeard, innerHeard;
    auto outer = observerInto(outerHeard);
    auto inner = observerInto(innerHeard);
    outer->track([&] {
        meeting.title();
        inner->track([&] { meeting.duration(); });
        meeting.isFavorite();
    });
    EXPECT_TRUE(outer->observes(meeting, Meeting::Title));
    EXPECT_TRUE(outer->observes(meeting, Meeting::IsFavorite));
    EXPECT_FALSE(outer->observes(meeting, Meeting::Duration));
    EXPECT_TRUE(inner->observes(meeting, Meeting::Duration));
}

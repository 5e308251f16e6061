#include "TestRecords.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

Meeting newMeeting(const QString &title = u"Встреча"_s)
{
    return Meeting(QUuid::createUuid(), title, Date(1700000000), 60, u"done"_s);
}

Utterance newLine(double start, const QString &text = u"Привет"_s)
{
    return Utterance(QUuid::createUuid(), start, start + 1, text);
}

} // namespace

TEST(Records, InitializerGivesDeclaredDefaultsAndNoContext)
{
    Meeting meeting = newMeeting();
    EXPECT_FALSE(meeting.isLive());
    EXPECT_EQ(meeting.title(), u"Встреча"_s);
    EXPECT_FALSE(meeting.isFavorite());
    EXPECT_EQ(meeting.sourceApp(), u""_s);
    EXPECT_EQ(meeting.callRosterDiscardedSessions(), 0);
    EXPECT_FALSE(meeting.audioFolder().has_value());
    EXPECT_FALSE(meeting.micGateData().has_value());
    EXPECT_TRUE(meeting.utterances().isEmpty());

    Speaker speaker(QUuid::createUuid(), u"Анна"_s);
    EXPECT_EQ(speaker.colorIndex(), -1);
    EXPECT_FALSE(speaker.voiceHintPersonId().has_value());
    EXPECT_TRUE(liveModels(QList<Speaker>{speaker}).isEmpty());
}

TEST(Records, EqualityIsIdentityNotFields)
{
    QUuid id = QUuid::createUuid();
    Speaker a(id, u"Анна"_s);
    Speaker b(id, u"Анна"_s);
    Speaker aAgain = a;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == aAgain);
    EXPECT_EQ(qHash(a), qHash(aAgain));
    a.setName(u"Другое"_s);
    EXPECT_TRUE(a == aAgain);
    QSet<Speaker> set{a, b, aAgain};
    EXPECT_EQ(set.size(), 2);
}

TEST(Records, AbsentStaysDistinctFromEmpty)
{
    Meeting meeting = newMeeting();
    meeting.setSummary(u""_s);
    ASSERT_TRUE(meeting.summary().has_value());
    EXPECT_TRUE(meeting.summary()->isEmpty());
    meeting.setSummary(std::nullopt);
    EXPECT_FALSE(meeting.summary().has_value());
    meeting.setMicGateData(QByteArray());
    ASSERT_TRUE(meeting.micGateData().has_value());
    EXPECT_TRUE(meeting.micGateData()->isEmpty());
}

TEST(Records, SettingToOneMovesBetweenInverseLists)
{
    Meeting first = newMeeting(u"Первая"_s);
    Meeting second = newMeeting(u"Вторая"_s);
    Utterance line = newLine(1);
    line.setMeeting(first);
    EXPECT_EQ(first.utterances(), QList<Utterance>{line});
    line.setMeeting(second);
    EXPECT_TRUE(first.utterances().isEmpty());
    EXPECT_EQ(second.utterances(), QList<Utterance>{line});
    line.setMeeting(std::nullopt);
    EXPECT_TRUE(second.utterances().isEmpty());
}

TEST(Records, AssigningToManyListSetsAndClearsInverseEnds)
{
    Meeting first = newMeeting();
    Meeting second = newMeeting();
    Utterance a = newLine(1), b = newLine(2), c = newLine(3);
    first.setUtterances({a, b});
    EXPECT_EQ(a.meeting(), first);
    EXPECT_EQ(b.meeting(), first);
    second.setUtterances({b, c});   // b leaves the first meeting
    EXPECT_EQ(first.utterances(), QList<Utterance>{a});
    EXPECT_EQ(b.meeting(), second);
    first.setUtterances({});
    EXPECT_FALSE(a.meeting().has_value());
}

TEST(Records, AppendingInPlaceIsOneWriteAndSetsTheInverse)
{
    Meeting meeting = newMeeting();
    Utterance line = newLine(1);
    int announced = 0;
    Observer observer([](const Record &, int) {}, [&](const Record &, int) { ++announced; });
    observer.track([&] { meeting.utterances(); });
    meeting.changeUtterances([&](QList<Utterance> &lines) { lines.append(line); });
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(line.meeting(), meeting);
}

TEST(Records, InPlaceChangeIsWrittenBackWhenAbandonedByAnError)
{
    Meeting meeting = newMeeting();
    Utterance line = newLine(1);
    EXPECT_THROW(meeting.changeUtterances([&](QList<Utterance> &lines) {
        lines.append(line);
        throw std::runtime_error("abandoned");
    }),
                 std::runtime_error);
    EXPECT_EQ(meeting.utterances().size(), 1);
}

TEST(Records, ManyToManyKeepsBothEnds)
{
    Meeting meeting = newMeeting();
    Speaker anna(QUuid::createUuid(), u"Анна"_s), boris(QUuid::createUuid(), u"Борис"_s);
    meeting.setParticipantSpeakers({anna, boris});
    EXPECT_EQ(anna.meetings(), QList<Meeting>{meeting});
    meeting.setParticipantSpeakers({boris});
    EXPECT_TRUE(anna.meetings().isEmpty());
    EXPECT_EQ(boris.meetings(), QList<Meeting>{meeting});

    Project project(QUuid::createUuid(), u"Проект"_s);
    project.setMeetings({meeting});
    EXPECT_EQ(meeting.projects(), QList<Project>{project});
}

TEST(Records, ReferenceWithoutInverseTouchesNothingElse)
{
    Speaker anna(QUuid::createUuid(), u"Анна"_s);
    Utterance line(QUuid::createUuid(), 0, 1, u"Да"_s, std::nullopt, anna);
    EXPECT_EQ(line.speaker(), anna);
    EXPECT_TRUE(anna.meetings().isEmpty());
}

TEST(Records, EnumerationTextMatchesExactlyWithFallback)
{
    Bookmark bookmark(QUuid::createUuid(), 3, BookmarkKind::todo);
    EXPECT_EQ(bookmark.kindRaw(), u"todo"_s);
    EXPECT_EQ(bookmark.kind(), BookmarkKind::todo);
    struct Case {
        QString raw;
        BookmarkKind expected;
    };
    for (const Case &c : {Case{u"decision"_s, BookmarkKind::decision}, Case{u"Decision"_s, BookmarkKind::important},
                          Case{u" note"_s, BookmarkKind::important}, Case{u""_s, BookmarkKind::important}}) {
        bookmark.setKindRaw(c.raw);
        EXPECT_EQ(bookmark.kind(), c.expected) << c.raw.toStdString();
    }
}

TEST(Records, UniquedKeepsFirstOfEachKeyInOrder)
{
    QList<int> values{5, 1, 5, 2, -1, 1, 3};
    int calls = 0;
    auto key = [&](int v) -> std::optional<int> {
        ++calls;
        if (v < 0)
            return std::nullopt;
        return v;
    };
    EXPECT_EQ(uniqued(values, key), (QList<int>{5, 1, 2, 3}));
    EXPECT_EQ(calls, values.size());
    EXPECT_TRUE(uniqued(QList<int>{}, key).isEmpty());
}

TEST(Records, SchemaRefusesPropertiesOutOfOrder)
{
    EXPECT_THROW(EntitySchema::Builder(u"Broken"_s)
                     .attribute(0, u"id"_s, PropertyType::Uuid)
                     .attribute(2, u"name"_s, PropertyType::Text),
                 std::logic_error);
}

#include "CompanionTestPeers.h"
#include "records/ArchiveRecords.h"
#include "wire/CompanionWire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

Person named(const QString &id, bool isNamed, qint64 color)
{
    Person person;
    person.id = id;
    person.isNamed = isNamed;
    person.colorIndex = color;
    return person;
}

Turn turn(std::optional<QString> speaker, double start, double end)
{
    return Turn{QString(), std::move(speaker), start, end, QString()};
}

} // namespace

TEST(Person, AnEmptyObjectGivesTheDefaults)
{
    const Person person = Person::fromJSON(QJsonObject());
    EXPECT_EQ(person, Person());
    EXPECT_TRUE(person.id.isEmpty() && person.name.isEmpty() && person.displayName.isEmpty());
    EXPECT_FALSE(person.lastMeetingAt.has_value());
}

TEST(Person, DisplayNameFallsBackToTheName)
{
    EXPECT_EQ(Person::fromJSON(jsonObject(R"({"name":"Анна"})")).displayName, QStringLiteral("Анна"));
    EXPECT_EQ(Person::fromJSON(jsonObject(R"({"name":"Анна","displayName":5})")).displayName, QStringLiteral("Анна"));
    EXPECT_EQ(Person::fromJSON(jsonObject(R"({"name":"Анна","displayName":"А."})")).displayName, QStringLiteral("А."));
    EXPECT_EQ(Person::fromJSON(jsonObject(R"({"name":7,"displayName":null})")).displayName, QString());
}

TEST(Person, TypedFieldsTakeOnlyTheirTypes)
{
    EXPECT_FALSE(Person::fromJSON(jsonObject(R"({"isNamed":1})")).isNamed);
    EXPECT_TRUE(Person::fromJSON(jsonObject(R"({"isNamed":true})")).isNamed);
    EXPECT_EQ(Person::fromJSON(jsonObject(R"({"colorIndex":3.9})")).colorIndex, 3);
    EXPECT_EQ(Person::fromJSON(jsonObject(R"({"colorIndex":true})")).colorIndex, 0);
    EXPECT_EQ(Person::fromJSON(jsonObject(R"({"colorIndex":"12"})")).colorIndex, 0);
    EXPECT_EQ(Person::fromJSON(jsonObject(R"({"colorIndex":1e30})")).colorIndex, 0);
    EXPECT_EQ(Person::fromJSON(jsonObject(R"({"lastMeetingAt":1700000000})")).lastMeetingAt, 1700000000.0);
    EXPECT_EQ(Person::fromJSON(jsonObject(R"({"lastMeetingAt":"x"})")).lastMeetingAt, std::nullopt);
}

TEST(Person, Initials)
{
    struct Case {
        QString name;
        bool isNamed;
        bool isLocalUser;
        QString initials;
    };
    const Case cases[] = {
        {QStringLiteral("анна-мария петрова"), true, false, QStringLiteral("АМ")},
        {"john", true, false, "J"},
        {"  john   smith  brown", true, false, "JS"},
        {"", true, false, ""},
        {" - ", true, false, ""},
        {QStringLiteral("straße"), true, false, "S"},
        {QStringLiteral("ßtraße"), true, false, "SS"},
        {QStringLiteral("e\u0301mile"), true, false, QStringLiteral("E\u0301")},
        {"Speaker 12", false, false, "12"},
        {QStringLiteral("Голос 7"), false, false, "7"},
        {QStringLiteral("Гость"), false, false, "?"},
        {QStringLiteral("Голос ٣٤٥"), false, false, QStringLiteral("٣٤")},
        {"anyone", true, true, QStringLiteral("Я")},
        {"Speaker 3", false, true, QStringLiteral("Я")},
    };
    for (const Case &c : cases) {
        Person person;
        person.name = c.name;
        person.isNamed = c.isNamed;
        person.isLocalUser = c.isLocalUser;
        EXPECT_EQ(person.initials(), c.initials) << c.name.toStdString();
    }
}

TEST(MeetingBrief, DefaultsAndParticipants)
{
    EXPECT_EQ(MeetingBrief::fromJSON(QJsonObject()).state, "done");
    EXPECT_EQ(MeetingBrief::fromJSON(jsonObject(R"({"state":null})")).state, "done");
    EXPECT_EQ(MeetingBrief::fromJSON(jsonObject(R"({"state":"recording"})")).state, "recording");
    EXPECT_FALSE(MeetingBrief::fromJSON(jsonObject(R"({"busy":"yes"})")).busy);
    EXPECT_EQ(MeetingBrief::fromJSON(jsonObject(R"({"startedAt":1700000000})")).startedAt, 1700000000.0);
    EXPECT_EQ(MeetingBrief::fromJSON(jsonObject(R"({"startedAt":12.5})")).startedDate(), Date(12.5));

    const MeetingBrief brief =
        MeetingBrief::fromJSON(jsonObject(R"({"participants":[{"id":"A"},5,"s",{"id":"B","isNamed":true}]})"));
    ASSERT_EQ(brief.participants.size(), 2);
    EXPECT_EQ(brief.participants[0].id, "A");
    EXPECT_EQ(brief.participants[1].id, "B");
    EXPECT_TRUE(brief.participants[1].isNamed);
    EXPECT_EQ(brief.participantCount, 0);
    EXPECT_EQ(brief.source, std::nullopt);
    EXPECT_EQ(MeetingBrief::fromJSON(jsonObject(R"({"source":"Zoom","gist":"Итоги"})")).gist, QStringLiteral("Итоги"));
}

TEST(SearchHit, Defaults)
{
    const SearchHit hit = SearchHit::fromJSON(jsonObject(R"({"start":null})"));
    EXPECT_EQ(hit.kind, "transcript");
    EXPECT_EQ(hit.start, std::nullopt);
    EXPECT_EQ(SearchHit::fromJSON(jsonObject(R"({"start":12.25,"phonetic":true})")).start, 12.25);
}

TEST(MeetingDetail, ReadsTheBriefFromTheTopAndLinesFromUtterances)
{
    const MeetingDetail detail = MeetingDetail::fromJSON(jsonObject(
        R"({"id":"M","title":"T","turns":[{"id":"t1"}],"utterances":[{"id":"u1","speakerID":"S"},3],"summary":"s","revision":"r9"})"));
    EXPECT_EQ(detail.brief.id, "M");
    EXPECT_EQ(detail.brief.title, "T");
    ASSERT_EQ(detail.turns.size(), 1);
    EXPECT_EQ(detail.turns[0].id, "u1");
    EXPECT_EQ(detail.turns[0].speakerID, QStringLiteral("S"));
    EXPECT_EQ(detail.summary, "s");
    EXPECT_EQ(detail.revision, "r9");
}

TEST(MeetingDetail, ParticipantLookup)
{
    MeetingDetail detail;
    detail.brief.participants = {named("", true, 1), named("A", true, 2), named("A", false, 3)};
    EXPECT_EQ(detail.participant(std::nullopt), std::nullopt);
    EXPECT_EQ(detail.participant(QString())->colorIndex, 1);
    EXPECT_EQ(detail.participant(QStringLiteral("A"))->colorIndex, 2);
    EXPECT_EQ(detail.participant(QStringLiteral("B")), std::nullopt);
    EXPECT_EQ(detail.participants().size(), 3);
}

TEST(PersonDetail, ReadsThePersonFromTheTop)
{
    const PersonDetail detail =
        PersonDetail::fromJSON(jsonObject(R"({"id":"P","name":"N","department":"D","meetings":[{"id":"M"},null]})"));
    EXPECT_EQ(detail.person.id, "P");
    EXPECT_EQ(detail.person.displayName, "N");
    EXPECT_EQ(detail.department, "D");
    ASSERT_EQ(detail.meetings.size(), 1);
    EXPECT_EQ(detail.meetings[0].id, "M");
}

TEST(LiveRecordingAndPage, ReadOnlyObjects)
{
    EXPECT_EQ(MeetingPage::fromJSON(jsonObject(R"({"liveRecording":{}})")).liveRecording, LiveRecording());
    EXPECT_EQ(MeetingPage::fromJSON(jsonObject(R"({"liveRecording":"x"})")).liveRecording, std::nullopt);
    EXPECT_EQ(MeetingPage::fromJSON(jsonObject(R"({"liveRecording":null})")).liveRecording, std::nullopt);
    const MeetingPage page =
        MeetingPage::fromJSON(jsonObject(R"({"meetings":[{"id":"a"},{"id":"b"},1],"hasMore":true,"liveRecording":{"app":"Толк","startedAt":5}})"));
    EXPECT_EQ(page.meetings.size(), 2);
    EXPECT_TRUE(page.hasMore);
    EXPECT_EQ(page.liveRecording->app, QStringLiteral("Толк"));
    EXPECT_EQ(page.liveRecording->startedAt, 5.0);
}

TEST(SpeechLayout, ReadsEachListByItsOwnRule)
{
    const SpeechLayout layout = SpeechLayout::fromJSON(jsonObject(
        R"({"speakers":["a",1,"b"],"named":[true,0,2,"x"],"shares":[0.5,"x",true],"colors":[1.7,false,-2.5,1e40]})"));
    EXPECT_EQ(layout.speakers, (QList<QString>{"a", "b"}));
    EXPECT_EQ(layout.named, (QList<bool>{true, false, true}));
    EXPECT_EQ(layout.shares, (QList<double>{0.5, 1.0}));
    EXPECT_EQ(layout.colors, (QList<qint64>{1, 0, -2}));
    EXPECT_TRUE(SpeechLayout::fromJSON(jsonObject(R"({"speakers":["a"]})")).colors.isEmpty());
}

TEST(SpeechLayout, BuildOrdersByTotalThenByKey)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const QList<Turn> turns = {turn(QStringLiteral("A"), 0, 10), turn(QStringLiteral("B"), 10, 15),
                               turn(std::nullopt, 15, 20), turn(QStringLiteral("A"), 30, 25),
                               turn(QStringLiteral("B"), 0, infinity), turn(QStringLiteral("C"), std::nan(""), 3)};
    const SpeechLayout layout = SpeechLayout::build(turns, {});
    EXPECT_EQ(layout.speakers, (QList<QString>{"A", "?", "B"}));
    EXPECT_EQ(layout.shares, (QList<double>{0.5, 0.25, 0.25}));
    EXPECT_TRUE(layout.named.isEmpty());
    EXPECT_TRUE(layout.colors.isEmpty());
}

TEST(SpeechLayout, BuildTakesFlagsAndColoursFromTheFirstParticipantOfAnId)
{
    const QList<Turn> turns = {turn(QStringLiteral("A"), 0, 2), turn(QStringLiteral("B"), 0, 1),
                               turn(QStringLiteral("X"), 0, 0.5)};
    Person owner = named("B", false, 4);
    owner.isLocalUser = true;
    const SpeechLayout layout =
        SpeechLayout::build(turns, {named("A", true, 7), named("A", false, 9), owner});
    EXPECT_EQ(layout.speakers, (QList<QString>{"A", "B", "X"}));
    EXPECT_EQ(layout.named, (QList<bool>{true, true, false}));
    EXPECT_EQ(layout.colors, (QList<qint64>{7, 4, 0}));
    EXPECT_EQ(SpeechLayout::build({}, {owner}), SpeechLayout());
}

TEST(ArchiveRecords, StoredFormsRoundTrip)
{
    Person person = named("P", true, 2);
    person.name = QStringLiteral("Анна");
    person.lastMeetingAt = 12.5;
    MeetingBrief brief;
    brief.id = "M";
    brief.participants = {person, named("Q", false, 0)};
    brief.gist = QStringLiteral("Кратко");
    MeetingDetail detail{brief, "summary", {Turn{"t", QStringLiteral("P"), 1, 2, "x"}, Turn{"u", {}, 2, 3, "y"}}, "r"};
    EXPECT_EQ(MeetingDetail::fromStoredJson(detail.toJson()), detail);
    EXPECT_TRUE(detail.toJson().contains("brief"));
    EXPECT_TRUE(detail.toJson().contains("turns"));
    EXPECT_FALSE(detail.toJson().contains("utterances"));
    EXPECT_EQ(Person::fromStoredJson(person.toJson()), person);
    EXPECT_EQ(PersonDetail::fromStoredJson(PersonDetail{person, "D", {brief}}.toJson()), (PersonDetail{person, "D", {brief}}));
    SearchHit hit;
    hit.speaker = "S";
    EXPECT_EQ(SearchHit::fromStoredJson(hit.toJson()), hit);
    const SpeechLayout layout{{"a", "b"}, {0.25, 0.75}, {true, false}, {1, 2}};
    EXPECT_EQ(SpeechLayout::fromStoredJson(layout.toJson()), layout);
    EXPECT_EQ(LiveRecording::fromStoredJson(LiveRecording{3, "app"}.toJson()), (LiveRecording{3, "app"}));
}

TEST(ArchiveRecords, StoredFormsAreStrict)
{
    const Turn withoutSpeaker{"t", {}, 1, 2, "x"};
    EXPECT_FALSE(withoutSpeaker.toJson().contains("speakerID"));
    QJsonObject brief = MeetingBrief().toJson();
    brief.remove("unnamedCount");
    EXPECT_EQ(MeetingBrief::fromStoredJson(brief), std::nullopt);
    QJsonObject wrongType = Turn().toJson();
    wrongType["start"] = "1";
    EXPECT_EQ(Turn::fromStoredJson(wrongType), std::nullopt);
    QJsonObject fraction = Person().toJson();
    fraction["colorIndex"] = 2.5;
    EXPECT_EQ(Person::fromStoredJson(fraction), std::nullopt);
    QJsonObject nested = MeetingDetail().toJson();
    QJsonObject innerBrief = nested["brief"].toObject();
    innerBrief.remove("id");
    nested["brief"] = innerBrief;
    EXPECT_EQ(MeetingDetail::fromStoredJson(nested), std::nullopt);
}

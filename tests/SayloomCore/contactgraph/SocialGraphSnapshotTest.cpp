#include "ContactGraphArchive.h"

#include "contactgraph/SocialGraphSnapshot.h"
#include "records/Project.h"
#include "store/ModelContext.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

const QTimeZone moscow("Europe/Moscow");

struct Built {
    ArchiveFixture archive;
    ContactGraphArchive graph{archive};
    SocialGraphSnapshot snapshot = SocialGraphSnapshot::build(graph.meetings, graph.people, archive.context());

    QJsonObject document(const SocialGraphAnalysis::Filter &filter = SocialGraphAnalysis::Filter::defaultFilter)
    {
        const auto payload = snapshot.payload(filter, Date(ContactGraphArchive::now), moscow);
        EXPECT_TRUE(payload.has_value());
        EXPECT_TRUE(payload->isFinite);
        return payload ? payload->document : QJsonObject();
    }
    int indexOf(const QString &name) const
    {
        for (int i = 0; i < snapshot.people.size(); ++i) {
            if (snapshot.people[i].name == name)
                return i;
        }
        return -1;
    }
};

const SocialGraphAnalysis::MeetingRecord *recordOf(const SocialGraphSnapshot &snapshot, const QUuid &id)
{
    for (const auto &record : snapshot.records) {
        if (record.id == id)
            return &record;
    }
    return nullptr;
}

} // namespace

TEST(SocialGraphSnapshot, KeepsNamedPeopleSortedByNameWithoutTheOwner)
{
    Built built;
    QList<Speaker> given = built.graph.people;
    given.prepend(built.graph.owner);   // the owner among the given people is dropped
    const SocialGraphSnapshot snapshot = SocialGraphSnapshot::build(built.graph.meetings, given, built.archive.context());
    QStringList names;
    for (const auto &person : snapshot.people)
        names.append(person.name);
    EXPECT_EQ(names.size(), 14);
    EXPECT_FALSE(names.contains(u"Я"_s));
    QStringList sorted = names;
    EXPECT_EQ(names.first(), u"Анна Петрова"_s);
    EXPECT_EQ(names.last(), u"Олег Решетников"_s);
    // "Дмитрий Ёлкин" sorts by the locale among the Д names, not after the whole alphabet.
    EXPECT_LT(names.indexOf(u"Дмитрий Ёлкин"_s), names.indexOf(u"Евгения Ли"_s));
    ASSERT_EQ(snapshot.display.size(), snapshot.people.size());
    EXPECT_EQ(snapshot.display[0].subtitle, u"Руководитель · Альфа-Банк"_s);
}

TEST(SocialGraphSnapshot, MeetingsWithoutNamedPeopleGiveNoRecord)
{
    Built built;
    EXPECT_EQ(recordOf(built.snapshot, built.graph.ownerWithVoiceID), nullptr);
    EXPECT_EQ(built.snapshot.records.size(), built.graph.meetings.size() - 1);
    for (const auto &record : built.snapshot.records) {
        EXPECT_FALSE(record.contactIDs.contains(built.graph.owner.id()));
        EXPECT_EQ(record.participantCount, record.otherParticipantCount + 1);
    }
}

TEST(SocialGraphSnapshot, ParentLoopStopsAtAProjectMetBefore)
{
    Built built;
    const auto *record = recordOf(built.snapshot, built.graph.loopMeetingID);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->projectNames, QStringList{u"Петля А"_s});
    EXPECT_EQ(record->parentProjectNames, QStringList{u"Петля Б"_s});
    EXPECT_EQ(record->rootProjectNames, QStringList{u"Петля Б"_s});
}

TEST(SocialGraphSnapshot, AncestorWalkStopsAfterFourNames)
{
    // A chain of six projects: the deepest sees four ancestors, the top-level one none.
    QHash<QUuid, std::pair<std::optional<QUuid>, QString>> chain;
    QList<QUuid> ids;
    for (int i = 0; i < 6; ++i)
        ids.append(QUuid::createUuid());
    for (int i = 0; i < 6; ++i)
        chain.insert(ids[i], {i > 0 ? std::optional<QUuid>(ids[i - 1]) : std::nullopt, u"Уровень %1"_s.arg(i)});
    auto lookup = [&](const QUuid &id) -> std::optional<std::pair<std::optional<QUuid>, QString>> {
        auto found = chain.constFind(id);
        return found == chain.constEnd() ? std::nullopt : std::optional(*found);
    };
    EXPECT_EQ(SocialGraphSnapshot::ancestorNames(ids[5], lookup),
              (QStringList{u"Уровень 4"_s, u"Уровень 3"_s, u"Уровень 2"_s, u"Уровень 1"_s}));
    EXPECT_EQ(SocialGraphSnapshot::ancestorNames(ids[2], lookup), (QStringList{u"Уровень 1"_s, u"Уровень 0"_s}));
    EXPECT_TRUE(SocialGraphSnapshot::ancestorNames(ids[0], lookup).isEmpty());
    // A parent id that is not in the index ends the walk.
    chain[ids[0]].first = QUuid::createUuid();
    EXPECT_TRUE(SocialGraphSnapshot::ancestorNames(ids[0], lookup).isEmpty());
    // A project that is its own parent has no ancestor.
    chain[ids[0]].first = ids[0];
    EXPECT_TRUE(SocialGraphSnapshot::ancestorNames(ids[0], lookup).isEmpty());
}

TEST(SocialGraphSnapshot, NonFiniteTimesAreMendedAtSnapshotTime)
{
    Built built;
    // Changed in memory only: the store keeps what it has.
    QList<Meeting> meetings = built.graph.meetings;
    Meeting &noStart = meetings[meetings.size() - 2];
    Meeting &badDuration = meetings[0];
    Meeting &negative = meetings[1];
    noStart.setStartedAt(Date(std::numeric_limits<double>::quiet_NaN()));
    badDuration.setDuration(std::numeric_limits<double>::infinity());
    negative.setDuration(-30);
    const SocialGraphSnapshot snapshot = SocialGraphSnapshot::build(meetings, built.graph.people, built.archive.context());
    EXPECT_EQ(recordOf(snapshot, noStart.id()), nullptr);
    ASSERT_NE(recordOf(snapshot, badDuration.id()), nullptr);
    EXPECT_EQ(recordOf(snapshot, badDuration.id())->duration, 0.0);
    EXPECT_EQ(recordOf(snapshot, negative.id())->duration, 0.0);
    const auto payload = snapshot.payload(SocialGraphAnalysis::Filter::defaultFilter, Date(ContactGraphArchive::now), moscow);
    ASSERT_TRUE(payload.has_value());
    EXPECT_TRUE(SocialGraphSnapshot::encode(*payload).has_value());
}

TEST(SocialGraphSnapshot, EncodingRefusesANonFiniteDocument)
{
    Built built;
    const auto payload = built.snapshot.payload(SocialGraphAnalysis::Filter::defaultFilter,
                                                Date(std::numeric_limits<double>::infinity()), moscow);
    ASSERT_TRUE(payload.has_value());
    EXPECT_FALSE(payload->isFinite);
    EXPECT_FALSE(SocialGraphSnapshot::encode(*payload).has_value());
}

TEST(SocialGraphSnapshot, DisplayTexts)
{
    struct Case {
        QString name, role, company, shortName, initials, subtitle;
    };
    const QList<Case> cases = {
        {u"Анна Петрова"_s, QString(), QString(), u"Анна П."_s, u"АП"_s, QString()},
        {u"анна"_s, QString(), QString(), u"анна"_s, u"А"_s, QString()},
        {QString(), QString(), QString(), QString(), u"?"_s, QString()},
        {u"   "_s, QString(), QString(), u"   "_s, u"?"_s, QString()},
        {u"  Олег   Решетников Иванович"_s, u" \tАналитик  "_s, QString(), u"Олег Р."_s, u"ОР"_s, u"Аналитик"_s},
        {u"Ёжик Ёлкин"_s, QString(), u"Лес"_s, u"Ёжик Ё."_s, u"ЁЁ"_s, u"Лес"_s},
        // A letter with a combining accent stays one initial.
        {u"e\u0301mile Zola"_s, u"Автор"_s, u"Ругон"_s, u"e\u0301mile Z."_s, u"E\u0301Z"_s, u"Автор · Ругон"_s},
    };
    for (const Case &c : cases) {
        const SocialGraphSnapshot::Display display(c.name, c.role, c.company);
        EXPECT_EQ(display.name, c.name);
        EXPECT_EQ(display.initials, c.initials) << c.name.toStdString();
        EXPECT_EQ(display.subtitle, c.subtitle) << c.name.toStdString();
    }
    EXPECT_EQ(SocialGraphSnapshot::Display(u"Анна Петрова"_s, {}, {}).shortName, u"Анна П."_s);
}

TEST(SocialGraphSnapshot, TagTextRoundsHalfAwayFromZero)
{
    EXPECT_EQ(SocialGraphSnapshot::tagText({u"Альфа"_s, 0.425, true}), u"Альфа · 43% встреч"_s);
    EXPECT_EQ(SocialGraphSnapshot::tagText({u"Бета"_s, 0.5, false}), u"Бета · 50% людей"_s);
    EXPECT_EQ(SocialGraphSnapshot::tagText({u"Гамма"_s, 0.005, true}), u"Гамма · 1% встреч"_s);
}

TEST(SocialGraphSnapshot, PayloadOfTheFixtureArchive)
{
    Built built;
    const QJsonObject doc = built.document();
    EXPECT_EQ(doc[u"now"_s].toDouble(), ContactGraphArchive::now * 1000);
    EXPECT_EQ(doc[u"meetingCount"_s].toInt(), built.snapshot.records.size());
    const QJsonArray people = doc[u"people"_s].toArray();
    ASSERT_EQ(people.size(), 14);
    const QJsonArray clusters = doc[u"clusters"_s].toArray();
    ASSERT_EQ(clusters.size(), 3);
    // The first group's tag: 17 of its 40 meetings under "Альфа".
    int tagged = 0;
    for (const QJsonValue &cluster : clusters) {
        const QJsonObject object = cluster.toObject();
        if (object.contains(u"tag"_s)) {
            ++tagged;
            EXPECT_EQ(object[u"tag"_s].toString(), u"Альфа · 43% встреч"_s) << QJsonDocument(object).toJson().toStdString();
            QList<int> members;
            for (const QJsonValue &m : object[u"members"_s].toArray())
                members.append(m.toInt());
            EXPECT_TRUE(members.contains(built.indexOf(u"Анна Петрова"_s)));
        }
    }
    EXPECT_EQ(tagged, 1);   // a group without a tag has no "tag" key at all

    const QJsonObject anna = people[built.indexOf(u"Анна Петрова"_s)].toObject();
    EXPECT_EQ(anna[u"short"_s].toString(), u"Анна П."_s);
    EXPECT_EQ(anna[u"initials"_s].toString(), u"АП"_s);
    EXPECT_EQ(anna[u"sub"_s].toString(), u"Руководитель · Альфа-Банк"_s);
    EXPECT_GE(anna[u"comm"_s].toInt(), 0);
    EXPECT_EQ(anna[u"months"_s].toArray().size(), 12);
    const QJsonObject oleg = people[built.indexOf(u"Олег Решетников"_s)].toObject();
    EXPECT_EQ(oleg[u"comm"_s].toInt(), -1);
    EXPECT_EQ(oleg[u"cnt"_s].toInt(), 2);
    EXPECT_EQ(oleg[u"last"_s].toDouble(), (ContactGraphArchive::now - 40 * ContactGraphArchive::day) * 1000);

    const QJsonObject bridge = people[built.indexOf(u"Ника Белова"_s)].toObject();
    EXPECT_GT(bridge[u"bc"_s].toDouble(), 0.0);

    // Meetings: newest first, people as ascending indices, the owner counted in "n".
    const QJsonArray meetings = doc[u"meetings"_s].toArray();
    ASSERT_EQ(meetings.size(), built.snapshot.records.size());
    double previous = std::numeric_limits<double>::infinity();
    for (const QJsonValue &value : meetings) {
        const QJsonObject meeting = value.toObject();
        EXPECT_LE(meeting[u"t"_s].toDouble(), previous);
        previous = meeting[u"t"_s].toDouble();
        const QJsonArray p = meeting[u"p"_s].toArray();
        for (int i = 1; i < p.size(); ++i)
            EXPECT_LT(p[i - 1].toInt(), p[i].toInt());
        EXPECT_EQ(meeting[u"n"_s].toInt(), p.size() + 1);
    }
    EXPECT_EQ(doc[u"weekStarts"_s].toArray().size(), 52);
    EXPECT_EQ(doc[u"groupHours"_s].toArray().size(), 52);
    EXPECT_EQ(doc[u"groupHours"_s].toArray()[0].toArray().size(), 4);   // three groups and the rest
    EXPECT_EQ(doc[u"monthStarts"_s].toArray().size(), 12);
    // The month grid follows Moscow's calendar: the last month starts on 1 December, 00:00 MSK.
    EXPECT_EQ(doc[u"monthStarts"_s].toArray()[11].toDouble(),
              QDateTime(QDate(2026, 12, 1), QTime(0, 0), moscow).toMSecsSinceEpoch());
    EXPECT_EQ(doc[u"trendWindow"_s].toArray().size(), 2);
    EXPECT_GT(doc[u"historyStart"_s].toDouble(), 0.0);
    for (const QJsonValue &series : doc[u"projectSeries"_s].toArray())
        EXPECT_TRUE(QStringList({u"project"_s, u"otherProjects"_s, u"unfiled"_s}).contains(series.toObject()[u"kind"_s].toString()));
    EXPECT_EQ(doc[u"groupPeople"_s].toArray().size(), 3);
    for (const QJsonValue &gap : doc[u"gaps"_s].toArray())
        EXPECT_EQ(gap.toArray().size(), 2);
}

TEST(SocialGraphSnapshot, APersonWithoutMeetingsInThePeriodKeepsTheAllTimeFigures)
{
    Built built;
    const QJsonObject doc = built.document(SocialGraphAnalysis::Filter::fromChoices(30, 0, u"count"_s, 0));
    const QJsonObject oleg = doc[u"people"_s].toArray()[built.indexOf(u"Олег Решетников"_s)].toObject();
    EXPECT_EQ(oleg[u"cnt"_s].toInt(), 0);
    EXPECT_EQ(oleg[u"first"_s].toDouble(), 0.0);
    EXPECT_EQ(oleg[u"last"_s].toDouble(), 0.0);
    EXPECT_EQ(oleg[u"allCnt"_s].toInt(), 2);
    EXPECT_EQ(oleg[u"allLast"_s].toDouble(), (ContactGraphArchive::now - 40 * ContactGraphArchive::day) * 1000);
}

TEST(SocialGraphSnapshot, AnArchiveWithoutNamedPeopleGivesNoPeople)
{
    Built built;
    const SocialGraphSnapshot snapshot = SocialGraphSnapshot::build(built.graph.meetings, {}, built.archive.context());
    EXPECT_TRUE(snapshot.records.isEmpty());
    EXPECT_TRUE(snapshot.people.isEmpty());
    const auto payload = snapshot.payload(SocialGraphAnalysis::Filter::defaultFilter, Date(ContactGraphArchive::now), moscow);
    ASSERT_TRUE(payload.has_value());
    EXPECT_TRUE(payload->document[u"people"_s].toArray().isEmpty());
    EXPECT_EQ(payload->document[u"historyStart"_s].toDouble(), 0.0);
    EXPECT_TRUE(SocialGraphSnapshot::encode(*payload).has_value());
}

TEST(SocialGraphSnapshot, DeletedRecordsAreLeftOut)
{
    Built built;
    ModelContext &context = built.archive.context();
    const Speaker gone = built.graph.person(u"Олег Решетников"_s);
    context.remove(gone);
    context.save();
    const SocialGraphSnapshot snapshot = SocialGraphSnapshot::build(built.graph.meetings, built.graph.people, context);
    EXPECT_EQ(snapshot.people.size(), 13);
    for (const auto &record : snapshot.records)
        EXPECT_FALSE(record.title.startsWith(u"Один на один"_s));
}

TEST(SocialGraphSnapshot, CancelledComputationGivesNothing)
{
    Built built;
    CancellationSource source;
    source.cancel();
    EXPECT_FALSE(built.snapshot.payload(SocialGraphAnalysis::Filter::defaultFilter, Date(ContactGraphArchive::now), moscow,
                                        source.token()).has_value());
}

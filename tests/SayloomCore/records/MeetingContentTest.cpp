#include "RecordsTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

class MeetingContent : public ::testing::Test {
protected:
    std::shared_ptr<ModelContainer> container = inMemoryArchive();
    ModelContext &context = container->mainContext();
    Meeting meeting{QUuid::createUuid(), u"Планёрка"_s, Date(1700000000), 600};

    void SetUp() override { context.insert(meeting); }

    Speaker speaker(const QString &name, bool isNamed = true, bool isLocalUser = false)
    {
        Speaker s(QUuid::createUuid(), name, std::nullopt, std::nullopt, isNamed, isLocalUser);
        context.insert(s);
        return s;
    }

    // Lines are attached in call order, which is the relationship order of this store.
    Utterance line(double start, const QString &text, const std::optional<Speaker> &by,
                   std::optional<QString> corrected = std::nullopt)
    {
        Utterance u(QUuid::createUuid(), start, start + 1, text, corrected, by);
        context.insert(u);
        u.setMeeting(meeting);
        return u;
    }
};

} // namespace

TEST_F(MeetingContent, EmptyMeeting)
{
    EXPECT_TRUE(meeting.speakers().isEmpty());
    EXPECT_EQ(meeting.transcriptText(), u""_s);
    EXPECT_FALSE(meeting.hasCorrectedText());
    meeting.setHasImproved(true);
    meeting.refreshDerivedFields();
    EXPECT_TRUE(meeting.participantSpeakers().isEmpty());
    EXPECT_FALSE(meeting.hasImproved());
    EXPECT_FALSE(meeting.hasUserContent());
    EXPECT_EQ(meeting.unnamedSpeakerCount(), 0);
}

TEST_F(MeetingContent, SpeakersInTimeOrderParticipantsInRelationshipOrder)
{
    Speaker a = speaker(u"Анна"_s);
    Speaker b = speaker(u"Борис"_s);
    line(5, u"b5"_s, b);
    line(1, u"a1"_s, a);
    line(0, u"b0"_s, b);
    ASSERT_EQ(meeting.utterances().size(), 3);
    EXPECT_EQ(meeting.speakers(), (QList<Speaker>{b, a}));
    meeting.refreshDerivedFields();
    EXPECT_EQ(meeting.participantSpeakers(), (QList<Speaker>{b, a}));
    EXPECT_EQ(b.meetings(), QList<Meeting>{meeting});
}

TEST_F(MeetingContent, FirstAppearanceDiffersBetweenTimeAndRelationshipOrder)
{
    Speaker a = speaker(u"Анна"_s);
    Speaker b = speaker(u"Борис"_s);
    line(5, u"a"_s, a);
    line(1, u"b"_s, b);
    EXPECT_EQ(meeting.speakers(), (QList<Speaker>{b, a}));
    meeting.refreshDerivedFields();
    EXPECT_EQ(meeting.participantSpeakers(), (QList<Speaker>{a, b}));
}

TEST_F(MeetingContent, TranscriptText)
{
    Speaker a = speaker(u"Анна"_s);
    Speaker b = speaker(u"Борис"_s);
    Speaker gone = speaker(u"Ушедший"_s);
    line(3, u"без автора"_s, std::nullopt);
    line(1, u"первое"_s, a);
    line(2, u"сырое"_s, b, u"исправленное"_s);
    line(1, u"тоже в 1"_s, b);                      // same start: relationship order holds
    line(4, u"удалённый"_s, gone);
    line(5, u"пусто"_s, a, u""_s);
    context.remove(gone);
    context.save();
    EXPECT_EQ(meeting.transcriptText(), u"Анна: первое\n"
                                        u"Борис: тоже в 1\n"
                                        u"Борис: исправленное\n"
                                        u"?: без автора\n"
                                        u"?: удалённый\n"
                                        u"Анна: "_s);
    EXPECT_EQ(meeting.speakers(), (QList<Speaker>{a, b}));   // the deleted one is dropped
    EXPECT_TRUE(meeting.hasCorrectedText());
    meeting.refreshDerivedFields();
    EXPECT_TRUE(meeting.hasImproved());
    EXPECT_EQ(meeting.participantSpeakers(), (QList<Speaker>{a, b}));
}

TEST_F(MeetingContent, DeletedLinesDoNotCount)
{
    Speaker a = speaker(u"Анна"_s);
    Utterance corrected = line(1, u"x"_s, a, u"y"_s);
    line(2, u"z"_s, a);
    EXPECT_TRUE(meeting.hasCorrectedText());
    context.remove(corrected);
    context.save();
    EXPECT_FALSE(meeting.hasCorrectedText());
    EXPECT_EQ(meeting.transcriptText(), u"Анна: z"_s);
}

TEST_F(MeetingContent, UnnamedSpeakerCountReadsTheCachedParticipants)
{
    Speaker named = speaker(u"Анна"_s);
    Speaker owner = speaker(u"Я"_s, true, true);
    Speaker likeOwner = speaker(u" я "_s, false);
    Speaker voice = speaker(u"Собеседник 1"_s, false);
    line(1, u"a"_s, named);
    line(2, u"b"_s, owner);
    line(3, u"c"_s, likeOwner);
    line(4, u"d"_s, voice);
    EXPECT_EQ(meeting.unnamedSpeakerCount(), 0);   // not refreshed yet
    meeting.refreshDerivedFields();
    EXPECT_EQ(meeting.unnamedSpeakerCount(), 1);
    context.remove(voice);
    context.save();
    EXPECT_EQ(meeting.unnamedSpeakerCount(), 0);
}

TEST_F(MeetingContent, UserContentAndManualEdits)
{
    EXPECT_FALSE(meeting.hasUserContent());
    Bookmark mark(QUuid::createUuid(), 3, BookmarkKind::question, u""_s, Date(1), meeting);
    EXPECT_TRUE(meeting.hasUserContent());
    EXPECT_FALSE(meeting.hasManualEdits());
    context.remove(mark);
    context.save();
    EXPECT_FALSE(meeting.hasUserContent());

    Screenshot shot(QUuid::createUuid(), 3, u"shots/A.png"_s, Date(1), meeting);
    EXPECT_TRUE(meeting.hasUserContent());
    context.remove(shot);
    context.save();
    Attachment file(QUuid::createUuid(), u"Отчёт"_s, u"report.pdf"_s, 1, Date(1), Date(1), meeting);
    EXPECT_TRUE(meeting.hasUserContent());
    context.remove(file);
    context.save();
    EXPECT_FALSE(meeting.hasUserContent());

    meeting.setSummaryEditedByUser(true);
    EXPECT_TRUE(meeting.hasManualEdits());
    EXPECT_TRUE(meeting.hasUserContent());
    meeting.setSummaryEditedByUser(false);

    ScenarioResult result(QUuid::createUuid(), QUuid::createUuid(), u"Итоги"_s, u"текст"_s, Date(1), meeting);
    EXPECT_FALSE(meeting.hasManualEdits());
    result.setEditedByUser(true);
    EXPECT_TRUE(meeting.hasManualEdits());
    context.remove(result);
    context.save();
    EXPECT_FALSE(meeting.hasManualEdits());
}

TEST_F(MeetingContent, ScenarioResultLookups)
{
    QUuid scenario = QUuid::createUuid();
    ScenarioResult first(QUuid::createUuid(), scenario, u"Итоги"_s, u"1"_s, Date(1), meeting);
    ScenarioResult second(QUuid::createUuid(), scenario, u"Итоги"_s, u"2"_s, Date(2), meeting);
    EXPECT_EQ(meeting.scenarioResult(scenario), first);
    EXPECT_FALSE(meeting.scenarioResult(QUuid::createUuid()).has_value());

    // A meeting result made without owner and appended to the list.
    ScenarioResult appended(QUuid::createUuid(), QUuid::createUuid(), u"Риски"_s, u"…"_s, Date(3));
    EXPECT_FALSE(appended.meeting().has_value());
    meeting.setScenarioResults(meeting.scenarioResults() + QList<ScenarioResult>{appended});
    EXPECT_EQ(appended.meeting(), meeting);
    EXPECT_FALSE(appended.speaker().has_value());
    EXPECT_FALSE(appended.project().has_value());

    Speaker person = speaker(u"Анна"_s);
    Project project(QUuid::createUuid(), u"Проект"_s);
    context.insert(project);
    ScenarioResult personResult(QUuid::createUuid(), scenario, u"Профиль"_s, u"…"_s, Date(1), std::nullopt, person);
    ScenarioResult projectResult(QUuid::createUuid(), scenario, u"Обзор"_s, u"…"_s, Date(1), std::nullopt,
                                 std::nullopt, project);
    EXPECT_EQ(person.scenarioResult(scenario), personResult);
    EXPECT_EQ(project.scenarioResult(scenario), projectResult);
    EXPECT_FALSE(project.scenarioResult(QUuid::createUuid()).has_value());
}

TEST_F(MeetingContent, ListFetchLoadsTheTwentySevenFields)
{
    const QStringList &keyPaths = Meeting::listFetchKeyPaths();
    ASSERT_EQ(keyPaths.size(), 27);
    const EntitySchema &schema = Meeting::schemaMetadata();
    for (const QString &name : {u"recognitionLog"_s, u"micGateData"_s, u"callRosterData"_s, u"utterances"_s})
        EXPECT_FALSE(keyPaths.contains(name));
    for (const QString &name : keyPaths)
        EXPECT_GE(schema.indexOf(name), 0) << name.toStdString();

    meeting.setRecognitionLog(u"журнал"_s);
    context.save();
    FetchDescriptor<Meeting> list;
    list.sortBy = {{u"startedAt"_s, false}};
    list.propertiesToFetch = keyPaths;
    QList<Meeting> found = context.fetch(list);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().title(), u"Планёрка"_s);
    EXPECT_EQ(found.first().recognitionLog(), u"журнал"_s);   // loaded on first read
}

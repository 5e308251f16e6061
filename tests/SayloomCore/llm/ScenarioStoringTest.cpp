// How a scenario run keeps its answer on a meeting, a person or a project, on a real store file.

#include "ArchiveFixture.h"

#include "llm/ScenarioStoring.h"
#include "storage/StoreHealth.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using ScenarioStoring::Outcome;

namespace {

LLMScenario scenario(const QString &name)
{
    LLMScenario scenario;
    scenario.name = name;
    scenario.prompt = u"Сценарий: итоги"_s;
    return scenario;
}

TEST(ScenarioStoring, EditedSinceTheSnapshot)
{
    struct Case {
        const char *name;
        bool edited;
        QString markdown;
        std::optional<QString> snapshot;
        bool expected;
    };
    const QList<Case> cases{
        {"not edited", false, u"a"_s, u"b"_s, false},
        {"marked edited before, unchanged", true, u"a"_s, u"a"_s, false},
        {"edited during the run", true, u"b"_s, u"a"_s, true},
        {"created and marked during the run", true, u"a"_s, std::nullopt, true},
        {"created during the run, not marked", false, u"a"_s, std::nullopt, false},
    };
    for (const Case &c : cases) {
        ScenarioResult result(QUuid::createUuid(), QUuid::createUuid(), u"s"_s, c.markdown, Date(0));
        result.setEditedByUser(c.edited);
        EXPECT_EQ(ScenarioStoring::editedSince(result, c.snapshot), c.expected) << c.name;
    }
}

TEST(ScenarioStoring, OneResultPerSubjectAndScenario)
{
    ArchiveFixture archive;
    const LLMScenario first = scenario(u"Итоги"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"да"_s).build();
    Speaker person = archive.speaker(u"Анна"_s);
    Project project = archive.project(u"Бюджет"_s);
    archive.context().save();

    for (const ScenarioStoring::Subject &subject :
         {ScenarioStoring::Subject(meeting), ScenarioStoring::Subject(person), ScenarioStoring::Subject(project)}) {
        const auto stored = ScenarioStoring::store(subject, first, u"## Ответ"_s, std::nullopt, archive.context(), Date(10));
        ASSERT_EQ(stored.outcome, Outcome::stored);
        const QUuid id = stored.result->id();
        LLMScenario renamed = first;
        renamed.name = u"Итоги встречи"_s;
        const auto again = ScenarioStoring::store(subject, renamed, u"## Новый"_s, u"## Ответ"_s, archive.context(), Date(20));
        ASSERT_EQ(again.outcome, Outcome::stored);
        EXPECT_EQ(again.result->id(), id);
        const std::optional<ScenarioResult> result = ScenarioStoring::resultOf(subject, first.id);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->markdown(), u"## Новый"_s);
        EXPECT_EQ(result->scenarioName(), u"Итоги встречи"_s);
        EXPECT_EQ(result->createdAt(), Date(20));
        EXPECT_FALSE(result->editedByUser());
    }
    EXPECT_EQ(liveModels(meeting.scenarioResults()).size(), 1);
    EXPECT_EQ(meeting.scenarioResult(first.id)->meeting(), meeting);
    EXPECT_EQ(person.scenarioResult(first.id)->speaker(), person);
    EXPECT_EQ(project.scenarioResult(first.id)->project(), project);
    const auto again = archive.openAgain();
    FetchDescriptor<ScenarioResult> all;
    EXPECT_EQ(again->mainContext().fetchCount(all), 3);
}

TEST(ScenarioStoring, HandEditsEmptyAnswersAndFailedSaves)
{
    StoreHealth::shared().reset();
    ArchiveFixture archive;
    const LLMScenario one = scenario(u"Итоги"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"да"_s).build();
    archive.context().save();
    ASSERT_EQ(ScenarioStoring::store(meeting, one, u"первый"_s, std::nullopt, archive.context(), Date(1)).outcome, Outcome::stored);

    const std::optional<QString> snapshot = ScenarioStoring::snapshot(meeting, one.id);
    ScenarioResult result = *meeting.scenarioResult(one.id);
    result.setMarkdown(u"моя правка"_s);
    result.setEditedByUser(true);
    archive.context().save();
    EXPECT_EQ(ScenarioStoring::store(meeting, one, u"второй"_s, snapshot, archive.context(), Date(2)).outcome, Outcome::keptUserEdit);
    EXPECT_EQ(result.markdown(), u"моя правка"_s);

    EXPECT_EQ(ScenarioStoring::store(meeting, one, u" \n"_s, u"моя правка"_s, archive.context(), Date(3)).outcome,
              Outcome::emptyAnswer);
    EXPECT_EQ(result.markdown(), u"моя правка"_s);

    archive.runSql(u"CREATE TRIGGER refuse_result BEFORE UPDATE ON ZSCENARIORESULT BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s);
    const auto failed = ScenarioStoring::store(meeting, one, u"третий"_s, u"моя правка"_s, archive.context(), Date(4));
    EXPECT_EQ(failed.outcome, Outcome::saveFailed);
    EXPECT_TRUE(failed.failure.has_value());
    EXPECT_EQ(result.markdown(), u"моя правка"_s);
    EXPECT_TRUE(result.editedByUser());
    EXPECT_FALSE(archive.context().hasChanges());
    ASSERT_TRUE(StoreHealth::shared().failure().has_value());
    EXPECT_EQ(StoreHealth::shared().failure()->what, u"Результат сценария"_s);
    StoreHealth::shared().reset();
}

} // namespace

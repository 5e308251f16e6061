// The MCP-only tools that change the archive, on a real store file; failing saves come from a
// trigger that refuses the write.

#include "mcp/MCPArchiveEdits.h"
#include "mcp/MCPProjectFiling.h"
#include "mcp/MCPToolExecutor.h"
#include "projects/ProjectStore.h"
#include "settings/AppSettings.h"
#include "foundation/UuidText.h"

#include "ArchiveFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using Json = nlohmann::json;
using testing::ArchiveFixture;
using testing::MeetingBuilder;
using testing::runSync;

QString id(const QUuid &uuid)
{
    return uuidText(uuid);
}

Json parsed(const QString &text)
{
    return Json::parse(text.toStdString());
}

class ArchiveEditsTest : public ::testing::Test {
protected:
    ArchiveEditsTest()
    {
        AppSettings::setMcpServerEnabled(true);
        AppSettings::setMcpServerArchiveEdits(true);
        AppSettings::setMcpServerProjectFiling(true);
    }

    QString edit(const QString &tool, const QString &arguments)
    {
        return MCPArchiveEdits::run(tool, arguments, archive.context().fetch<Meeting>(), archive.context().fetch<Project>(),
                                    archive.context());
    }
    QString file(const QString &tool, const QString &arguments)
    {
        return MCPProjectFiling::run(tool, arguments, archive.context().fetch<Meeting>(), archive.context().fetch<Project>(),
                                     archive.context());
    }

    AppSettings::StoreOverride settings;
    ArchiveFixture archive;
};

TEST_F(ArchiveEditsTest, NamesAreCleanedAndChecked)
{
    struct Case {
        const char *name;
        QString value;
        bool slashAllowed;
        std::variant<QString, Json> expected;
    };
    const QList<Case> cases{
        {"twoLines", u"  Первая  строка \n\n\t вторая  "_s, true, u"Первая  строка вторая"_s},
        {"exactLimit", QString(200, u'я'), true, QString(200, u'я')},
        {"overLimit", QString(201, u'я'), true, Json{{"error", "title длиннее 200 символов — это похоже не на название"}}},
        {"blank", u" \n "_s, true, Json{{"error", "title не может быть пустым"}}},
        {"slashInTitle", u"A/B"_s, true, u"A/B"_s},
        {"slashInProject", u"A/B"_s, false,
         Json{{"error", "«/» в названии проекта нельзя — это разделитель пути. Вложенный проект создают с parent / parent_project_id"}}},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(MCPArchiveEdits::validatedName(Json{{"title", testCase.value.toStdString()}}, "title", testCase.slashAllowed),
                  testCase.expected)
            << testCase.name;
    EXPECT_EQ(MCPArchiveEdits::validatedName(Json{{"title", 5}}, "title", true), (std::variant<QString, Json>(Json{{"error", "нужно поле title"}})));
}

TEST_F(ArchiveEditsTest, RenamingAMeetingSavesOrLeavesNothingBehind)
{
    Meeting meeting = archive.meeting(u"Старое"_s, 1'700'000'000);
    archive.context().save();
    const QString lower = id(meeting.id()).toLower();

    const Json same = parsed(edit(u"rename_meeting"_s, uR"({"meeting_id":")"_s + lower + uR"(","title":"Старое"})"_s));
    EXPECT_EQ(same["changed"], false);
    EXPECT_FALSE(archive.context().hasChanges());

    const Json renamed = parsed(edit(u"rename_meeting"_s, uR"({"meeting_id":")"_s + lower + uR"(","title":"Новое / с дробью"})"_s));
    EXPECT_EQ(renamed["changed"], true);
    EXPECT_EQ(renamed["previousTitle"], "Старое");
    EXPECT_EQ(renamed["meeting"]["appLink"], QString(u"sayloom://meeting/"_s + id(meeting.id())).toStdString());
    EXPECT_EQ(archive.openAgain()->mainContext().fetch<Meeting>().first().title(), u"Новое / с дробью"_s);

    ASSERT_TRUE(archive.runSql(u"CREATE TRIGGER refuse BEFORE UPDATE ON ZMEETING BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    const Json failed = parsed(edit(u"rename_meeting"_s, uR"({"meeting_id":")"_s + lower + uR"(","title":"Третье"})"_s));
    EXPECT_TRUE(QString::fromStdString(failed["error"].get<std::string>()).startsWith(u"не удалось сохранить изменения: "_s));
    EXPECT_EQ(meeting.title(), u"Новое / с дробью"_s);
}

TEST_F(ArchiveEditsTest, CreatingProjectsFindsSiblingsAndKeepsTheDepth)
{
    Project root = archive.project(u"Клиенты"_s);
    Project second = archive.project(u"Альфа"_s, root);
    Project third = archive.project(u"Этап"_s, second);
    archive.context().save();

    const Json existing = parsed(edit(u"create_project"_s, uR"({"name":"альфа","parent":"Клиенты"})"_s));
    EXPECT_EQ(existing["alreadyExisted"], true);
    EXPECT_EQ(existing["project"]["id"], id(second.id()).toStdString());

    const Json nested = parsed(edit(u"create_project"_s, uR"({"name":"Бета","parent_project_id":"  ","parent":"клиенты / альфа"})"_s));
    EXPECT_EQ(nested["alreadyExisted"], false);
    EXPECT_EQ(nested["project"]["name"], "Клиенты / Альфа / Бета");

    const Json tooDeep = parsed(edit(u"create_project"_s, uR"({"name":"Глубже","parent_project_id":")"_s + id(third.id()) + u"\"}"_s));
    EXPECT_EQ(tooDeep["error"], "слишком глубоко: дерево проектов не глубже 3 уровней — выбери родителя выше");

    ASSERT_TRUE(archive.runSql(u"CREATE TRIGGER refuse BEFORE INSERT ON ZPROJECT BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    const qsizetype before = archive.context().fetch<Project>().size();
    const Json failed = parsed(edit(u"create_project"_s, uR"({"name":"Не выйдет"})"_s));
    EXPECT_TRUE(failed.contains("error"));
    EXPECT_EQ(archive.context().fetch<Project>().size(), before);
}

TEST_F(ArchiveEditsTest, FilingMeetingsAndItsUndo)
{
    Project parent = archive.project(u"Родитель"_s);
    Project project = archive.project(u"Проект"_s, parent);
    Meeting first = archive.meeting(u"Первая"_s, 1'700'000'000);
    Meeting second = archive.meeting(u"Вторая"_s, 1'700'003'600);
    archive.context().save();
    const QString ids = u"[\" "_s + id(first.id()).toLower() + u" \",\""_s + id(first.id()) + u"\",\""_s + id(second.id())
                        + u"\",\"nonsense\"]"_s;

    const Json added = parsed(file(u"add_meetings_to_project"_s, uR"({"project":"РОДИТЕЛЬ/проект","meeting_ids":)"_s + ids + u'}'));
    EXPECT_EQ(added["added"].size(), 2u);
    EXPECT_EQ(added["notFound"], Json::array({"nonsense"}));
    EXPECT_TRUE(ProjectStore::hasMeeting(first, project));

    const Json fromParent =
        parsed(file(u"remove_meetings_from_project"_s, uR"({"project_id":")"_s + id(parent.id()) + uR"(","meeting_ids":")"_s + id(first.id()) + u"\"}"_s));
    EXPECT_EQ(fromParent["notInProject"].size(), 1u);
    EXPECT_TRUE(fromParent.contains("notInProjectNote"));

    // The links of meetings and projects cannot be written: the removal is undone in memory.
    ASSERT_TRUE(archive.runSql(u"CREATE TRIGGER refuse BEFORE DELETE ON Z_PROJECT_MEETINGS BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    const Json failed = parsed(file(u"remove_meetings_from_project"_s,
                                    uR"({"project":"Проект","meeting_ids":[")"_s + id(second.id()) + u"\"]}"_s));
    EXPECT_TRUE(QString::fromStdString(failed["error"].get<std::string>()).startsWith(u"не удалось сохранить изменения: "_s));
    EXPECT_TRUE(ProjectStore::hasMeeting(second, project));
}

TEST_F(ArchiveEditsTest, AFailedDeletionLeavesEveryProjectInPlace)
{
    Project doomed = archive.project(u"Удаляемый"_s);
    Project child = archive.project(u"Ребёнок"_s, doomed);
    MeetingBuilder(archive, u"Встреча"_s).project(doomed).build();
    archive.context().save();

    ASSERT_TRUE(archive.runSql(u"CREATE TRIGGER refuse BEFORE DELETE ON ZPROJECT BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    const Json failed = parsed(edit(u"delete_project"_s, uR"({"project":"Удаляемый"})"_s));
    ASSERT_TRUE(failed.contains("error"));
    EXPECT_TRUE(QString::fromStdString(failed["error"].get<std::string>()).startsWith(u"не удалось сохранить удаление в базу: "_s));
    // Nothing of the deletion stays pending: the next save of the main context writes nothing of it.
    EXPECT_EQ(archive.context().fetch<Project>().size(), 2);
    EXPECT_EQ(child.parentProjectID(), doomed.id());
    EXPECT_EQ(doomed.meetings().size(), 1);
    archive.context().save();
    EXPECT_EQ(archive.openAgain()->mainContext().fetch<Project>().size(), 2);

    ASSERT_TRUE(archive.runSql(u"DROP TRIGGER refuse;"_s));
    const Json deleted = parsed(edit(u"delete_project"_s, uR"({"project":"Удаляемый","with_subprojects":" TRUE "})"_s));
    ASSERT_FALSE(deleted.contains("error")) << deleted.dump();
    EXPECT_EQ(deleted["deleted"].size(), 2u);
    EXPECT_EQ(deleted["deleted"][0]["meetings"].size() + deleted["deleted"][1]["meetings"].size(), 1u);
    EXPECT_FALSE(deleted.contains("subprojectsMovedUp"));
    ASSERT_TRUE(testing::waitUntil([&] { return archive.context().fetch<Project>().isEmpty(); }));
    EXPECT_EQ(archive.context().fetch<Meeting>().size(), 1);
}

TEST_F(ArchiveEditsTest, ProtectedProjectsAndBadFlagsAreRefused)
{
    Project kept = archive.project(u"С заметкой"_s);
    ProjectStore::setNote(kept, u"важное"_s);
    Project blank = archive.project(u"Пустая заметка"_s);
    ProjectStore::setNote(blank, u"  \n "_s);
    archive.context().save();
    const Json protectedOne = parsed(edit(u"delete_project"_s, uR"({"project":"С заметкой"})"_s));
    EXPECT_EQ(protectedOne["protectedProjects"][0]["hasNote"], true);
    EXPECT_EQ(parsed(edit(u"delete_project"_s, uR"({"project":"Пустая заметка","with_subprojects":1})"_s))["error"],
              "with_subprojects должно быть true или false");
    const Json deleted = parsed(edit(u"delete_project"_s, uR"({"project":"Пустая заметка","with_subprojects":null})"_s));
    EXPECT_EQ(deleted["deleted"].size(), 1u);
}

TEST_F(ArchiveEditsTest, TheExecutorListsGroupsBySwitchAndRefusesRecordingMeetings)
{
    AppSettings::setMcpServerArchiveEdits(false);
    AppSettings::setMcpServerProjectFiling(false);
    EXPECT_EQ(MCPToolExecutor::toolList().size(), 17u);
    AppSettings::setMcpServerArchiveEdits(true);
    AppSettings::setMcpServerProjectFiling(true);
    const Json tools = MCPToolExecutor::toolList();
    ASSERT_EQ(tools.size(), 23u);
    EXPECT_EQ(tools[17]["name"], "add_meetings_to_project");
    EXPECT_EQ(tools[22]["name"], "delete_project");

    Meeting recording = archive.meeting(u"Идёт"_s, 1'800'000'000);
    recording.setProcessingState(u"recording"_s);
    archive.project(u"Проект"_s);
    archive.context().save();
    MCPToolExecutor executor(archive.sharedContainer(), [] { return ArchivePipelineStatus::Pipeline{}; });
    const QString answer = runSync(executor.run(
        u"add_meetings_to_project"_s, uR"({"project":"Проект","meeting_ids":[" )"_s + id(recording.id()).toLower() + u" \"]}"_s));
    EXPECT_EQ(parsed(answer)["error"], ("встреча " + id(recording.id()).toStdString()
                                        + " ещё записывается: менять её можно будет после окончания записи и обработки — "
                                          "уберите её из запроса и повторите"));

    AppSettings::setMcpServerProjectFiling(false);
    EXPECT_EQ(parsed(runSync(executor.run(u"add_meetings_to_project"_s, u"{}"_s)))["error"],
              "раскладка встреч по проектам через MCP выключена в настройках Sayloom");
}

} // namespace
} // namespace sayloom

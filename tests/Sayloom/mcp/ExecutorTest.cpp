// The MCP tool executor over a real store file.

#include "mcp/MCPToolExecutor.h"
#include "settings/AppSettings.h"

#include "ArchiveFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using Json = nlohmann::json;
using testing::ArchiveFixture;
using testing::runSync;

TEST(ToolExecutorTest, OffersTheSeventeenReadOnlyArchiveTools)
{
    const Json tools = MCPToolExecutor::toolList();
    QStringList names;
    for (const Json &tool : tools) {
        names.append(QString::fromStdString(tool["name"].get<std::string>()));
        EXPECT_EQ(tool["annotations"],
                  (Json{{"readOnlyHint", true}, {"destructiveHint", false}, {"idempotentHint", true}, {"openWorldHint", false}}));
        EXPECT_TRUE(tool["inputSchema"].is_object());
    }
    EXPECT_EQ(names, (QStringList{u"search_transcripts"_s, u"list_meetings"_s, u"get_meeting"_s, u"export_meeting_markdown"_s,
                                  u"list_attachments"_s, u"read_attachment"_s, u"grep_transcripts"_s, u"read_transcript"_s,
                                  u"get_transcript_window"_s, u"get_bookmarks"_s, u"get_participation"_s, u"list_people"_s,
                                  u"get_person"_s, u"list_projects"_s, u"get_project"_s, u"get_scenario_results"_s,
                                  u"archive_stats"_s}));
    const QString listMeetings = QString::fromStdString(tools[1]["description"].get<std::string>());
    EXPECT_TRUE(listMeetings.endsWith(u"Фильтр participant такие встречи не отсекает: участников у них до расшифровки нет."_s));

    const Json bare{{"type", "function"}, {"function", {{"name", "get_meeting"}, {"description", "d"}}}};
    EXPECT_EQ(MCPToolExecutor::mcpTool(bare)->at("inputSchema"), (Json{{"type", "object"}, {"properties", Json::object()}}));
    EXPECT_FALSE(MCPToolExecutor::mcpTool(Json{{"function", {{"name", "app_help"}}}}));
}

TEST(ToolExecutorTest, LimitsAboveTheCapAreLowered)
{
    struct Case {
        QString arguments;
        QString expected;
    };
    const QList<Case> cases{
        {uR"({"limit":500})"_s, uR"({"limit":200})"_s},
        {uR"({"limit":"500","q":"x"})"_s, uR"({"limit":200,"q":"x"})"_s},
        {uR"({"limit":200})"_s, uR"({"limit":200})"_s},
        {uR"({"limit":-3})"_s, uR"({"limit":-3})"_s},
        {uR"({"limit":"много"})"_s, uR"({"limit":"много"})"_s},
        {uR"({"limit":1e30})"_s, uR"({"limit":200})"_s},
        {uR"({"q":1})"_s, uR"({"q":1})"_s},
        {u"[1]"_s, u"[1]"_s},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(MCPToolExecutor::clampLimit(testCase.arguments), testCase.expected) << testCase.arguments.toStdString();
}

TEST(ToolExecutorTest, RunsToolsOverTheArchiveAndRefusesWhatItDoesNotOffer)
{
    AppSettings::StoreOverride settings;
    ArchiveFixture archive;
    for (int index = 0; index < 205; ++index)
        archive.meeting(u"Встреча %1"_s.arg(index), 1'700'000'000 + index * 3600);
    Meeting recording = archive.meeting(u"Идёт запись"_s, 1'800'000'000);
    recording.setProcessingState(u"recording"_s);
    archive.context().save();
    MCPToolExecutor executor(archive.sharedContainer(), [] { return ArchivePipelineStatus::Pipeline{}; });

    EXPECT_EQ(runSync(executor.run(u"list_meetings"_s, u"{}"_s)), u"{\"error\":\"MCP-сервер выключен в настройках Sayloom\"}"_s);
    AppSettings::setMcpServerEnabled(true);
    EXPECT_EQ(runSync(executor.run(u"recognition_health"_s, u"{}"_s)),
              u"{\"error\":\"инструмент недоступен через MCP: recognition_health\"}"_s);

    const Json listed = Json::parse(runSync(executor.run(u"list_meetings"_s, uR"({"limit":500})"_s)).toStdString());
    EXPECT_EQ(listed["meetings"].size(), 200u);
    EXPECT_EQ(listed["total"], 205);
    EXPECT_EQ(executor.inputs().recordingRows.size(), 1);

    // A deleted meeting leaves the cached pool; a save that touches meetings empties the index.
    const qint64 generation = executor.searchIndex().generation();
    archive.context().remove(recording);
    archive.context().save();
    ASSERT_TRUE(testing::waitUntil([&] { return executor.searchIndex().generation() > generation; }));
    EXPECT_TRUE(executor.inputs().recordingRows.isEmpty());
}

} // namespace
} // namespace sayloom

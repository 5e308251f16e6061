// The MCP settings pane under the offscreen platform, and the client setup texts.

#include "mcp/MCPClientSnippets.h"
#include "mcp/MCPSettingsView.h"
#include "settings/AppSettings.h"

#include "TestSupport.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using Client = MCPClientSnippets::Client;

TEST(ClientSnippetsTest, PathsWithQuotesDollarsAndBackquotesStayInert)
{
    const QString path = u"/opt/Say \"loom\" $HOME `id` it's\\x/sayloom"_s;
    EXPECT_EQ(MCPClientSnippets::setupSnippet(path, Client::claudeCode),
              u"claude mcp add sayloom -s user -- '/opt/Say \"loom\" $HOME `id` it'\\''s\\x/sayloom' --mcp-server"_s);
    EXPECT_EQ(MCPClientSnippets::setupSnippet(path, Client::codex),
              u"[mcp_servers.sayloom]\ncommand = \"/opt/Say \\\"loom\\\" $HOME `id` it's\\\\x/sayloom\"\nargs = [\"--mcp-server\"]"_s);
    const nlohmann::json desktop = nlohmann::json::parse(MCPClientSnippets::setupSnippet(path, Client::claudeDesktop).toStdString());
    EXPECT_EQ(desktop["mcpServers"]["sayloom"]["command"], path.toStdString());
    EXPECT_EQ(desktop["mcpServers"]["sayloom"]["args"], nlohmann::json::array({"--mcp-server"}));
    const QString opencode = MCPClientSnippets::setupSnippet(u"/usr/bin/sayloom"_s, Client::opencode);
    EXPECT_LT(opencode.indexOf(u"\"command\""_s), opencode.indexOf(u"\"enabled\""_s));
    EXPECT_LT(opencode.indexOf(u"\"enabled\""_s), opencode.indexOf(u"\"type\""_s));
    const QString cursor = MCPClientSnippets::setupSnippet(u"/usr/bin/sayloom"_s, Client::cursor);
    EXPECT_LT(cursor.indexOf(u"\"args\""_s), cursor.indexOf(u"\"command\""_s));
    EXPECT_FALSE(cursor.endsWith(u'\n'));
    EXPECT_EQ(MCPClientSnippets::title(Client::opencode), u"opencode"_s);
    EXPECT_TRUE(MCPClientSnippets::instruction(Client::claudeDesktop).contains(u"~/.config/Claude/claude_desktop_config.json"_s));
}

class SettingsViewTest : public ::testing::Test {
protected:
    SettingsViewTest()
    {
        options.socketFolder = root.path() + u"/sayloom"_s;
        options.registry = &registry;
    }

    MCPSettingsView::Actions actions()
    {
        return {[this] { ++applied; }, [this] { ++retried; }, [this] { ++promptRefreshed; }};
    }

    AppSettings::StoreOverride settings;
    MCPClientRegistry registry{settings.store()};
    QTemporaryDir root;
    MCPBridgeListener::Options options;
    int applied = 0;
    int retried = 0;
    int promptRefreshed = 0;
};

TEST_F(SettingsViewTest, TheServerSwitchShowsTheSectionsAndAppliesTheSetting)
{
    MCPBridgeListener listener(options);
    MCPSettingsView view(listener, registry, actions());
    view.show();
    auto *server = view.findChild<QCheckBox *>(u"serverSwitch"_s);
    auto *retry = view.findChild<QPushButton *>(u"retryButton"_s);
    ASSERT_TRUE(server && retry);
    EXPECT_FALSE(view.findChild<QCheckBox *>(u"approvalSwitch"_s)->isVisible());

    server->click();
    EXPECT_TRUE(AppSettings::mcpServerEnabled());
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(view.findChild<QCheckBox *>(u"approvalSwitch"_s)->isVisible());
    EXPECT_TRUE(view.findChild<QLabel *>(u"statusValue"_s)->text().contains(u"Выключен"_s));
    EXPECT_TRUE(retry->isVisible());
    retry->click();
    EXPECT_EQ(retried, 1);
    EXPECT_TRUE(view.findChild<QLabel *>(u"noClients"_s)->isVisible());

    // The listener's own start reaches the pane through its signal.
    listener.start(std::make_shared<MCPBridgeListener::Backend>(), u"1"_s);
    ASSERT_TRUE(testing::waitUntil([&] { return !retry->isVisible(); }));
    EXPECT_TRUE(view.findChild<QLabel *>(u"statusValue"_s)->text().contains(u"Слушает: "_s));
    EXPECT_TRUE(view.findChild<QLabel *>(u"countValue"_s)->text().contains(u"0 из 64"_s));

    server->click();
    EXPECT_FALSE(AppSettings::mcpServerEnabled());
    EXPECT_EQ(applied, 2);
    EXPECT_FALSE(view.findChild<QCheckBox *>(u"approvalSwitch"_s)->isVisible());
}

TEST_F(SettingsViewTest, ClientRowsFollowTheRegistryAndTheApprovalSwitch)
{
    AppSettings::setMcpServerEnabled(true);
    MCPBridgeListener listener(options);
    MCPClientIdentity waiting;
    waiting.key = u"path:/usr/bin/zed"_s;
    waiting.displayName = u"zed"_s;
    waiting.executablePath = u"/usr/bin/zed"_s;
    registry.access(waiting, Date::now());
    MCPSettingsView view(listener, registry, actions());
    view.show();
    QWidget *row = view.findChild<QWidget *>(u"client:path:/usr/bin/zed"_s);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->findChild<QLabel *>(u"statusWord"_s)->text().contains(u"Ждёт ответа"_s));

    QPushButton *allow = nullptr;
    for (QPushButton *button : row->findChildren<QPushButton *>())
        if (button->text() == u"Разрешить"_s)
            allow = button;
    ASSERT_TRUE(allow);
    allow->click();
    ASSERT_TRUE(testing::waitUntil([&] {
        QWidget *decided = view.findChild<QWidget *>(u"client:path:/usr/bin/zed"_s);
        return decided && decided->findChild<QLabel *>(u"statusWord"_s)->text().contains(u"Разрешён"_s);
    }));
    EXPECT_TRUE(registry.pendingQueue().isEmpty());

    auto *approval = view.findChild<QCheckBox *>(u"approvalSwitch"_s);
    approval->click();
    EXPECT_FALSE(AppSettings::mcpRequireClientApproval());
    EXPECT_EQ(promptRefreshed, 1);
    EXPECT_FALSE(view.findChild<QWidget *>(u"clientRows"_s)->isVisible());
    EXPECT_TRUE(view.findChild<QLabel *>(u"accessSummary"_s)->text().endsWith(
        u"Проверка клиентов выключена: доступ есть у любой программы, запущенной под вашей учётной записью на этом компьютере."_s));
}

TEST_F(SettingsViewTest, SetupBlockCopiesTheChosenClientsText)
{
    AppSettings::setMcpServerEnabled(true);
    MCPBridgeListener listener(options);
    MCPSettingsView view(listener, registry, actions());
    view.show();
    auto *picker = view.findChild<QComboBox *>(u"clientPicker"_s);
    auto *copy = view.findChild<QPushButton *>(u"copyButton"_s);
    EXPECT_EQ(copy->text(), u"Скопировать команду"_s);
    picker->setCurrentIndex(2);
    EXPECT_TRUE(view.findChild<QPlainTextEdit *>(u"snippet"_s)->toPlainText().startsWith(u"[mcp_servers.sayloom]"_s));
    copy->click();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(u"[mcp_servers.sayloom]"_s));
    EXPECT_TRUE(copy->text().contains(u"Скопировано"_s));
    ASSERT_TRUE(testing::waitUntil([&] { return copy->text() == u"Скопировать блок настроек"_s; }));
}

TEST(SettingsViewOrderTest, RecordsSortByNameThenKey)
{
    const auto record = [](const QString &name, const QString &key) {
        MCPClientRecord made;
        made.identity.displayName = name;
        made.identity.key = key;
        return made;
    };
    const QList<MCPClientRecord> sorted = MCPSettingsView::sortRecords(
        {record(u"Alpha"_s, u"k3"_s), record(u"alpha"_s, u"k1"_s), record(u"beta"_s, u"k2"_s)});
    QStringList keys;
    for (const MCPClientRecord &entry : sorted)
        keys.append(entry.identity.key);
    EXPECT_EQ(keys, (QStringList{u"k1"_s, u"k3"_s, u"k2"_s}));
    EXPECT_EQ(MCPSettingsView::countText(64), u"64 из 64"_s);
}

} // namespace
} // namespace sayloom

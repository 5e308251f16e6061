// The admission question under the offscreen platform.

#include "mcp/MCPClientPromptPanelController.h"
#include "mcp/MCPClientRegistry.h"
#include "settings/AppSettings.h"

#include "TestSupport.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

MCPClientIdentity client(const QString &key, const QString &name)
{
    MCPClientIdentity identity;
    identity.key = key;
    identity.displayName = name;
    identity.executablePath = u"/usr/bin/"_s + name;
    identity.wrappers = {u"bash -c"_s};
    return identity;
}

TEST(ClientPromptTest, AsksAboutTheFirstWaitingClientAndMovesOn)
{
    AppSettings::StoreOverride settings;
    AppSettings::setMcpServerEnabled(true);
    MCPClientRegistry registry(settings.store());
    MCPClientPromptPanelController prompt(registry);
    registry.access(client(u"k1"_s, u"zed"_s), Date::now());
    registry.access(client(u"k2"_s, u"cursor"_s), Date::now());
    ASSERT_TRUE(testing::waitUntil([&] { return prompt.isShowing(); }));
    EXPECT_EQ(prompt.panel()->findChild<QLabel *>(u"heading"_s)->text(), u"«zed» просит доступ к вашему архиву"_s);
    EXPECT_TRUE(prompt.panel()->findChild<QLabel *>(u"capabilities"_s)->text().startsWith(
        u"Сможет искать и читать расшифровки, встречи, людей и проекты"_s));

    // The buttons take clicks only after a moment.
    auto *allow = prompt.panel()->findChild<QPushButton *>(u"allow"_s);
    EXPECT_FALSE(allow->isEnabled());
    ASSERT_TRUE(testing::waitUntil([&] { return allow->isEnabled(); }));
    allow->click();
    EXPECT_EQ(registry.currentAccess(client(u"k1"_s, u"zed"_s)).kind, MCPClientRegistry::Access::Kind::allowed);
    ASSERT_TRUE(prompt.isShowing());
    EXPECT_EQ(prompt.panel()->findChild<QLabel *>(u"heading"_s)->text(), u"«cursor» просит доступ к вашему архиву"_s);

    AppSettings::setMcpRequireClientApproval(false);
    prompt.refresh();
    EXPECT_FALSE(prompt.isShowing());
}

TEST(ClientPromptTest, DeclaredNamesShowOnlyWhenTheySayMore)
{
    struct Case {
        std::optional<QString> declared;
        QString display;
        std::optional<QString> shown;
    };
    const QList<Case> cases{
        {std::nullopt, u"zed"_s, std::nullopt},
        {u"Claude-Code"_s, u"claude code"_s, std::nullopt},
        {u"claude code 2.0"_s, u"claude"_s, std::nullopt},
        {u"claudette"_s, u"claude"_s, u"claudette"_s},
        {u"Cursor"_s, u"node — index.js"_s, u"Cursor"_s},
        {u"ab1"_s, u"ab"_s, u"ab1"_s},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(MCPClientPromptPanelController::distinctDeclaredName(testCase.declared, testCase.display), testCase.shown)
            << testCase.display.toStdString();
}

} // namespace
} // namespace sayloom

// The stored decisions about client programs and the admission answers.

#include "mcp/MCPClientRegistry.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"

#include "TestSupport.h"


#include <gtest/gtest.h>

#include <thread>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using Access = MCPClientRegistry::Access;

MCPClientIdentity identity(const QString &key, const QString &name = u"Клиент"_s)
{
    MCPClientIdentity client;
    client.key = key;
    client.displayName = name;
    client.executablePath = u"/usr/bin/x"_s;
    return client;
}

TEST(ClientRegistryTest, UndecidedClientsQueueOnceAndDecisionsAreStored)
{
    AppSettings::StoreOverride settings;
    MCPClientRegistry registry(settings.store());
    int changes = 0;
    QObject::connect(&registry, &MCPClientRegistry::clientsDidChange, [&changes] { ++changes; });
    const Date now(1'800'000'000);

    EXPECT_EQ(registry.access(identity(u"a"_s), now), (Access{Access::Kind::pending, identity(u"a"_s)}));
    EXPECT_EQ(registry.access(identity(u"a"_s, u"Другое имя"_s), now).kind, Access::Kind::pending);
    registry.access(identity(u"b"_s), now);
    registry.access(identity(u"c"_s), now);
    ASSERT_TRUE(testing::waitUntil([&] { return changes == 3; }));
    EXPECT_EQ(registry.pendingQueue().size(), 3);

    registry.noteDeclaredName(u"Имя 1"_s, u"b"_s);
    registry.decide(identity(u"b"_s), true, Date(now.secondsSince1970() + 5));
    QStringList waiting;
    for (const MCPClientIdentity &client : registry.pendingQueue())
        waiting.append(client.key);
    EXPECT_EQ(waiting, (QStringList{u"a"_s, u"c"_s}));
    ASSERT_EQ(registry.records().size(), 1);
    const MCPClientRecord record = registry.records().first();
    EXPECT_EQ(record.lastConnectedAt, record.decidedAt);
    EXPECT_EQ(record.declaredName, u"Имя 1"_s);

    // A fresh registry over the same settings reads the decision back.
    MCPClientRegistry reread(settings.store());
    ASSERT_EQ(reread.records().size(), 1);
    EXPECT_EQ(reread.records().first().identity, identity(u"b"_s));
    EXPECT_EQ(reread.records().first().decision, MCPClientRecord::Decision::allowed);
    EXPECT_DOUBLE_EQ(reread.records().first().decidedAt.secondsSince1970(), now.secondsSince1970() + 5);
    EXPECT_TRUE(reread.pendingQueue().isEmpty());
    EXPECT_EQ(reread.access(identity(u"b"_s), now).kind, Access::Kind::allowed);

    registry.forget(u"b"_s);
    EXPECT_TRUE(registry.records().isEmpty());
    EXPECT_TRUE(registry.isUndecided(u"b"_s));
}

TEST(ClientRegistryTest, MalformedStoredRecordsAreDroppedOneByOne)
{
    AppSettings::StoreOverride settings;
    const QByteArray good =
        R"({"identity":{"key":"k1","displayName":"Один","executablePath":"/a","interactiveInterpreter":false,"wrappers":[]},"decision":"denied","decidedAt":10})";
    const QByteArray later =
        R"({"identity":{"key":"k1","displayName":"Позже","executablePath":"/a","interactiveInterpreter":false,"wrappers":[]},"decision":"allowed","decidedAt":20})";
    const QByteArray badDecision =
        R"({"identity":{"key":"k2","displayName":"Два","executablePath":"/b","interactiveInterpreter":false,"wrappers":[]},"decision":"maybe","decidedAt":1})";
    const QByteArray noWrappers = R"({"identity":{"key":"k3","displayName":"Три","executablePath":"/c","interactiveInterpreter":false},"decision":"allowed","decidedAt":1})";
    settings.store().setData(AppSettings::mcpServerClientsKey, "[" + good + ",5," + badDecision + "," + noWrappers + "," + later + "]");
    MCPClientRegistry registry(settings.store());
    ASSERT_EQ(registry.records().size(), 1);
    EXPECT_EQ(registry.records().first().identity.displayName, u"Позже"_s);

    settings.store().setData(AppSettings::mcpServerClientsKey, "{\"not\":\"an array\"}");
    EXPECT_TRUE(MCPClientRegistry(settings.store()).records().isEmpty());
}

TEST(ClientRegistryTest, ConcurrentDecisionsAllReachTheStore)
{
    AppSettings::StoreOverride settings;
    MCPClientRegistry registry(settings.store());
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&registry, thread] {
            for (int index = 0; index < 25; ++index)
                registry.decide(identity(u"t%1-%2"_s.arg(thread).arg(index)), index % 2 == 0, Date(1'800'000'000 + index));
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(MCPClientRegistry(settings.store()).records().size(), 200);
}

TEST(ClientRegistryTest, TheGateRefusesStrangersAlwaysAndAsksOnlyAboutClients)
{
    const MCPPeerVerdict notBridge{MCPPeerVerdict::NotBridge{MCPPeerVerdict::notBridgeText}};
    const MCPPeerVerdict unidentified{MCPPeerVerdict::Unidentified{u"причина"_s}};
    const MCPPeerVerdict client{MCPPeerVerdict::Client{identity(u"k"_s, u"Редактор"_s)}};
    const auto answer = [](Access::Kind kind) {
        return [kind](const MCPClientIdentity &asked) { return Access{kind, asked}; };
    };
    const QString notBridgeRefusal = u"доступ закрыт: к сокету подключилась не программа-мост Sayloom (--mcp-server) этой сборки. "
                                     u"Подключайте клиента через мост — исполняемый файл Sayloom с аргументом --mcp-server"_s;
    struct Case {
        const char *name;
        std::optional<MCPPeerVerdict> verdict;
        bool approval;
        Access::Kind access;
        std::optional<MCPServer::Refusal> refusal;
    };
    const QList<Case> cases{
        {"notBridgeWithApprovalOff", notBridge, false, Access::Kind::allowed, MCPServer::Refusal{-32002, notBridgeRefusal}},
        {"notBridgeWithApprovalOn", notBridge, true, Access::Kind::allowed, MCPServer::Refusal{-32002, notBridgeRefusal}},
        {"unidentifiedWithApprovalOff", unidentified, false, Access::Kind::pending, std::nullopt},
        {"unidentifiedWithApprovalOn", unidentified, true, Access::Kind::allowed, MCPServer::Refusal{-32002, u"доступ закрыт: причина"_s}},
        {"clientWithApprovalOff", client, false, Access::Kind::denied, std::nullopt},
        {"allowedClient", client, true, Access::Kind::allowed, std::nullopt},
        {"deniedClient", client, true, Access::Kind::denied,
         MCPServer::Refusal{-32002, u"доступ для «Редактор» отклонён в Sayloom; разрешить можно в разделе «Настройки → Доступ извне (MCP) → Клиенты»"_s}},
        {"noVerdict", std::nullopt, false, Access::Kind::allowed,
         MCPServer::Refusal{-32002, u"Sayloom ещё не определил, какая программа подключилась; повторите запрос"_s}},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(MCPClientRegistry::gate(testCase.verdict, testCase.approval, answer(testCase.access)), testCase.refusal)
            << testCase.name;
    const std::optional<MCPServer::Refusal> waiting = MCPClientRegistry::gate(client, true, answer(Access::Kind::pending));
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->code, -32001);
    EXPECT_TRUE(waiting->message.contains(u"на вопрос о «Редактор» в окне Sayloom"_s));
}

} // namespace
} // namespace sayloom

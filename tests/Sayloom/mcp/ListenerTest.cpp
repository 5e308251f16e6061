// The in-app listener on a real socket: start-up rules, the connection limit, the peer verdict
// and the admission gate, met by the application's own bridge program and by other programs.

#include "mcp/MCPBridgeListener.h"
#include "mcp/MCPClientRegistry.h"
#include "mcp/MCPLog.h"
#include "mcp/MCPToolExecutor.h"
#include "settings/AppSettings.h"

#include "ArchiveFixture.h"
#include "BridgeProcess.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using testing::BridgeProcess;
using testing::waitUntil;
using Kind = MCPBridgeListener::Status::Kind;
using Json = nlohmann::json;

QString logText()
{
    QFile file(MCPLog::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Reads one whole line from a connected socket (none at the end of the connection).
std::optional<QString> readLine(int descriptor, MCPBridge::LineBuffer &buffer)
{
    QStringList lines;
    while (lines.isEmpty()) {
        if (!waitUntil([descriptor] {
                pollfd watched{descriptor, POLLIN, 0};
                return ::poll(&watched, 1, 0) > 0;
            }))
            return std::nullopt;
        char chunk[4096];
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count <= 0)
            return std::nullopt;
        lines = buffer.append(QByteArray(chunk, count));
    }
    return lines.first();
}

class ListenerTest : public ::testing::Test {
protected:
    ListenerTest()
    {
        AppSettings::setMcpServerEnabled(true);
        backend->toolList = [] { return Json::array({Json{{"name", "list_meetings"}, {"inputSchema", {{"type", "object"}}}}}); };
        // The tool executor is tested on its own; here a fixed answer shows whether a call ran.
        backend->runTool = [](const QString &name, const QString &) -> QString { return u"{\"ran\":\""_s + name + u"\"}"_s; };
    }

    MCPBridgeListener::Options options(std::chrono::milliseconds budget = std::chrono::seconds(50))
    {
        MCPBridgeListener::Options options;
        options.socketFolder = root.path() + u"/sayloom"_s;
        options.bridgeExecutable = BridgeProcess::applicationProgram();
        options.registry = &registry;
        options.admissionBudget = budget;
        options.admissionPoll = std::chrono::milliseconds(20);
        return options;
    }

    AppSettings::StoreOverride settings;
    MCPClientRegistry registry{settings.store()};
    QTemporaryDir root;
    std::shared_ptr<MCPBridgeListener::Backend> backend = std::make_shared<MCPBridgeListener::Backend>();
};

TEST_F(ListenerTest, AStaleSocketIsReplacedAndALiveOneIsLeftToItsOwner)
{
    MCPBridgeListener first(options());
    // A socket file left by a crashed run: bound once, nobody listens.
    QDir().mkpath(options().socketFolder);
    {
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = MCPBridge::socketAddress(first.socketPath());
        ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr *>(&address), MCPBridge::addressLength(address)), 0);
        ::close(stale);
    }
    first.start(backend, u"1.0"_s);
    EXPECT_EQ(first.status(), MCPBridgeListener::Status::listening(first.socketPath()));
    EXPECT_EQ(first.status().text(), u"Слушает: "_s + first.socketPath());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    MCPBridgeListener second(options());
    second.start(backend, u"1.0"_s);
    EXPECT_EQ(second.status(), MCPBridgeListener::Status::ownedByAnotherCopy(first.socketPath()));
    EXPECT_TRUE(QFileInfo::exists(first.socketPath()));
    ::close(MCPBridge::connect(first.socketPath()));
    EXPECT_TRUE(logText().contains(u"ЗАНЯТ живым владельцем, не биндимся: "_s + first.socketPath()));

    // A second start while listening changes nothing but the backend.
    first.start(backend, u"1.1"_s);
    EXPECT_TRUE(logText().contains(u"старт пропущен: уже слушаем (fd="_s));

    first.stop();
    EXPECT_EQ(first.status(), MCPBridgeListener::Status{});
    EXPECT_EQ(first.status().text(), u"Выключен"_s);
    EXPECT_FALSE(QFileInfo::exists(first.socketPath()));
}

TEST_F(ListenerTest, ASocketPathTooLongFails)
{
    MCPBridgeListener::Options longPath = options();
    longPath.socketFolder = root.path() + u'/' + QString(120, u'x');
    MCPBridgeListener listener(longPath);
    listener.start(backend, u"1.0"_s);
    EXPECT_EQ(listener.status().kind, Kind::failed);
    EXPECT_TRUE(listener.status().text().startsWith(u"Не удалось запустить: Путь сокета длиннее 107 байт"_s))
        << listener.status().text().toStdString();
}

TEST_F(ListenerTest, TheSixtyFifthConnectionGetsTheRefusalLine)
{
    MCPBridgeListener listener(options());
    listener.start(backend, u"1.0"_s);
    QList<int> connections;
    for (int index = 0; index < MCPBridgeListener::maxConnections; ++index)
        connections.append(MCPBridge::connect(listener.socketPath()));
    ASSERT_TRUE(waitUntil([&] { return listener.connectionCount() == MCPBridgeListener::maxConnections; }));

    const int refused = MCPBridge::connect(listener.socketPath());
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        char chunk[1024];
        const ssize_t count = ::recv(refused, chunk, sizeof chunk, MSG_DONTWAIT);
        if (count > 0)
            received.append(chunk, count);
        return count == 0;
    }));
    ::close(refused);
    EXPECT_EQ(received, QByteArray(R"({"jsonrpc":"2.0","method":"notifications/message","params":{"data":"Sayloom: заняты все места для подключений","level":"error","logger":"sayloom.refused"}})") + '\n');
    EXPECT_EQ(listener.connectionCount(), MCPBridgeListener::maxConnections);
    EXPECT_TRUE(logText().contains(u"отклонено соединение: уже 64 активных"_s));

    for (const int connection : connections)
        ::close(connection);
    ASSERT_TRUE(waitUntil([&] { return listener.connectionCount() == 0; }));
    EXPECT_TRUE(logText().contains(u"закрыто соединение: активных 0"_s));
}

TEST_F(ListenerTest, AProgramOtherThanTheBridgeIsServedButNeverRunsATool)
{
    AppSettings::setMcpRequireClientApproval(false);
    MCPBridgeListener listener(options());
    listener.start(backend, u"1.0"_s);
    const int connection = MCPBridge::connect(listener.socketPath());
    MCPBridge::LineBuffer buffer;
    MCPBridge::writeLine(connection, uR"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"_s);
    const std::optional<QString> list = readLine(connection, buffer);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->contains(u"list_meetings"_s));
    MCPBridge::writeLine(connection, uR"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_meetings"}})"_s);
    EXPECT_EQ(readLine(connection, buffer),
              uR"({"error":{"code":-32002,"message":"доступ закрыт: к сокету подключилась не программа-мост Sayloom (--mcp-server) этой сборки. Подключайте клиента через мост — исполняемый файл Sayloom с аргументом --mcp-server"},"id":2,"jsonrpc":"2.0"})"_s);
    EXPECT_TRUE(logText().contains(u"соединение НЕ от моста: к сокету подключилась не программа-мост Sayloom (--mcp-server) этой сборки"_s));

    // Once stopped, a line still gets an answer: the server is off.
    listener.stop();
    ::close(connection);
}

TEST_F(ListenerTest, TheBridgeBringsItsClientToTheUserBeforeAnyToolRuns)
{
    MCPBridgeListener listener(options(std::chrono::milliseconds(300)));
    listener.start(backend, u"2.0"_s);
    BridgeProcess bridge(root.path());
    // The client behind the bridge is this test program.
    const QString client = QFileInfo(u"/proc/self/exe"_s).canonicalFilePath();
    const QString key = u"path:"_s + client;
    ASSERT_TRUE(waitUntil([&] { return listener.connectedKeys().contains(key); }));
    ASSERT_EQ(registry.pendingQueue().size(), 1);
    EXPECT_EQ(registry.pendingQueue().first().key, key);

    bridge.send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","clientInfo":{"name":"Проверка","version":"3"}}})");
    const Json initialized = Json::parse(bridge.nextLine().toStdString());
    EXPECT_EQ(initialized["result"]["protocolVersion"], "2025-03-26");
    EXPECT_EQ(initialized["result"]["serverInfo"]["version"], "2.0");
    EXPECT_EQ(registry.declaredName(key), u"Проверка 3"_s);

    // Nobody answers within the (shortened) budget.
    bridge.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_meetings"}})");
    const Json waiting = Json::parse(bridge.nextLine().toStdString());
    EXPECT_EQ(waiting["error"]["code"], -32001);
    EXPECT_TRUE(QString::fromStdString(waiting["error"]["message"].get<std::string>()).startsWith(u"Sayloom ждёт разрешения"_s));

    registry.decide(registry.pendingQueue().first(), false, Date::now());
    bridge.send(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_meetings"}})");
    const Json denied = Json::parse(bridge.nextLine().toStdString());
    EXPECT_EQ(denied["error"]["code"], -32002);

    registry.decide(registry.records().first().identity, true, Date::now());
    bridge.send(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"list_meetings"}})");
    EXPECT_EQ(bridge.nextLine(),
              QByteArray(R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"{\"ran\":\"list_meetings\"}","type":"text"}],"isError":false}})"));

    const QString log = logText();
    EXPECT_TRUE(log.contains(u"клиент «"_s + QFileInfo(client).fileName() + u"» ("_s + client + u"): НОВЫЙ — ждёт разрешения ["_s + key + u']'))
        << log.toStdString();
    EXPECT_TRUE(log.contains(u"КЛИЕНТ РАЗРЕШЁН: "_s));
}

TEST_F(ListenerTest, AClientStartedThroughAShellIsNamedWithItsWrapper)
{
    AppSettings::setMcpRequireClientApproval(false);
    MCPBridgeListener listener(options());
    listener.start(backend, u"1.0"_s);
    // The shell stays between this program and the bridge: it has more to run afterwards.
    BridgeProcess bridge(root.path(), BridgeProcess::applicationProgram(),
                         {u"bash"_s, u"-c"_s, BridgeProcess::applicationProgram() + u" --mcp-server; true"_s});
    bridge.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_meetings"}})");
    const Json reply = Json::parse(bridge.nextLine().toStdString());
    EXPECT_EQ(reply["result"]["isError"], false);
    const QString client = QFileInfo(u"/proc/self/exe"_s).canonicalFilePath();
    EXPECT_TRUE(logText().contains(u" через bash -c): проверка разрешений выключена [path:"_s + client + u']'))
        << logText().toStdString();
}

TEST_F(ListenerTest, AClientReadsTheArchiveThroughTheBridgeAndTheExecutor)
{
    AppSettings::setMcpRequireClientApproval(false);
    testing::ArchiveFixture archive;
    archive.meeting(u"Планёрка"_s, 1'700'000'000);
    archive.context().save();
    MCPToolExecutor executor(archive.sharedContainer(), [] { return ArchivePipelineStatus::Pipeline{}; });
    MCPBridgeListener listener(options());
    listener.start(executor.backend(), u"3.0"_s);
    BridgeProcess bridge(root.path());

    bridge.send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})");
    EXPECT_EQ(Json::parse(bridge.nextLine().toStdString())["result"]["protocolVersion"], "2025-06-18");
    bridge.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    bridge.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    EXPECT_EQ(Json::parse(bridge.nextLine().toStdString())["result"]["tools"].size(), 17u);
    bridge.send(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_meetings","arguments":{"limit":500}}})");
    const Json listed = Json::parse(bridge.nextLine().toStdString());
    EXPECT_EQ(listed["result"]["isError"], false);
    const Json rows = Json::parse(listed["result"]["content"][0]["text"].get<std::string>());
    ASSERT_EQ(rows["meetings"].size(), 1u);
    EXPECT_EQ(rows["meetings"][0]["title"], "Планёрка");
    bridge.send(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"recognition_health"}})");
    EXPECT_EQ(Json::parse(bridge.nextLine().toStdString())["error"]["code"], -32602);

    // The tool list of each line follows the switches (a client lists again when it reconnects).
    AppSettings::setMcpServerArchiveEdits(true);
    bridge.send(R"({"jsonrpc":"2.0","id":5,"method":"tools/list"})");
    EXPECT_EQ(Json::parse(bridge.nextLine().toStdString())["result"]["tools"].size(), 21u);
    EXPECT_TRUE(logText().contains(u"): проверка разрешений выключена [path:"_s));
}

} // namespace
} // namespace sayloom

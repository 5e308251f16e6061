// The "--mcp-server" bridge as a real child process against a socket of the test's own.

#include "mcp/MCPShimSession.h"

#include "BridgeProcess.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using testing::BridgeProcess;
using testing::ScriptedSocket;

const QString lostText = u"Sayloom разорвал соединение, не ответив (приложение закрылось или доступ извне выключили). "
                         u"Результат неизвестен: если запрос что-то менял, сначала проверьте, применилось ли это, и "
                         u"только потом повторяйте."_s;

QByteArray errorLine(const QByteArray &id, const QString &message)
{
    return R"({"error":{"code":-32000,"message":")" + message.toUtf8() + R"("},"id":)" + id + R"(,"jsonrpc":"2.0"})";
}

class ShimTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString socketPath() const { return root.path() + u"/sayloom/mcp.sock"_s; }
};

TEST_F(ShimTest, WithoutTheApplicationItExplainsAndFails)
{
    BridgeProcess bridge(root.path());
    ASSERT_TRUE(bridge.finished());
    EXPECT_EQ(bridge.process().exitCode(), 1);
    const QString notes = QString::fromUtf8(bridge.process().readAllStandardError());
    EXPECT_TRUE(notes.contains(u"Sayloom не запущен (или доступ извне выключен в его настройках)"_s)) << notes.toStdString();
    EXPECT_TRUE(notes.contains(u"Адрес сокета: "_s + socketPath() + u"\nПричина: connect не удался: "_s)) << notes.toStdString();
    EXPECT_TRUE(bridge.process().readAllStandardOutput().isEmpty());
}

TEST_F(ShimTest, RelaysAndAnswersWhatALostConnectionLeftOpen)
{
    ScriptedSocket application(socketPath());
    BridgeProcess bridge(root.path());
    ASSERT_TRUE(application.accept());

    // The string id "7" and the number 7 are different requests; an id of true is never tracked.
    bridge.send(R"({"jsonrpc":"2.0","id":"7","method":"tools/list"})");
    bridge.send(R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})");
    bridge.send(R"({"jsonrpc":"2.0","id":true,"method":"ping"})");
    bridge.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    for (int line = 0; line < 4; ++line)
        ASSERT_TRUE(application.nextLine());
    application.write(R"({"jsonrpc":"2.0","id":"7","result":{"tools":[]}})");
    // A message with a method is no answer, even with the id of a pending request.
    application.write(R"({"jsonrpc":"2.0","id":7,"method":"notifications/message"})");
    EXPECT_EQ(bridge.nextLine(), QByteArray(R"({"jsonrpc":"2.0","id":"7","result":{"tools":[]}})"));
    EXPECT_EQ(bridge.nextLine(), QByteArray(R"({"jsonrpc":"2.0","id":7,"method":"notifications/message"})"));
    application.closeConnection();
    EXPECT_EQ(bridge.nextLine(), errorLine("7", lostText));

    // The bridge stays and connects again at the next request.
    bridge.send(R"({"jsonrpc":"2.0","id":"again","method":"ping"})");
    ASSERT_TRUE(application.accept());
    EXPECT_EQ(application.nextLine(), uR"({"jsonrpc":"2.0","id":"again","method":"ping"})"_s);
    application.write(R"({"jsonrpc":"2.0","id":"again","result":{}})");
    EXPECT_EQ(bridge.nextLine(), QByteArray(R"({"jsonrpc":"2.0","id":"again","result":{}})"));

    // The client leaves: the application sees the end of requests, then the bridge ends.
    bridge.process().closeWriteChannel();
    EXPECT_FALSE(application.nextLine());
    application.closeConnection();
    ASSERT_TRUE(bridge.finished());
    EXPECT_EQ(bridge.process().exitCode(), 0);
}

TEST_F(ShimTest, ARefusedConnectionAnswersThePendingRequestsAndNotesWhy)
{
    ScriptedSocket application(socketPath());
    BridgeProcess bridge(root.path());
    ASSERT_TRUE(application.accept());
    bridge.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    ASSERT_TRUE(application.nextLine());
    application.write(R"({"jsonrpc":"2.0","method":"notifications/message","params":{"data":"Sayloom: заняты все места для подключений","level":"error","logger":"sayloom.refused"}})");
    application.closeConnection();
    EXPECT_EQ(bridge.nextLine(),
              errorLine("1", u"Sayloom закрыл соединение, не ответив: заняты все места для подключений. Запрос не "
                             u"выполнялся — повторите его чуть позже; сколько клиентов подключено — в «Настройки → "
                             u"Доступ извне (MCP)»."_s));
    ASSERT_TRUE(testing::waitUntil([&] {
        return QString::fromUtf8(bridge.process().readAllStandardError()).contains(u"Sayloom закрыл соединение, не ответив.\n"_s);
    }));
}

TEST_F(ShimTest, AnIdleConnectionIsClosedAndMadeAgainAtTheNextRequest)
{
    ScriptedSocket application(socketPath());
    BridgeProcess bridge(root.path(), BridgeProcess::applicationProgram(), {}, {{u"SAYLOOM_MCP_IDLE_SECONDS"_s, u"0.2"_s}});
    ASSERT_TRUE(application.accept());
    // Nothing in flight: the bridge shuts its side, and nothing reaches the client.
    EXPECT_FALSE(application.nextLine());
    application.closeConnection();
    bridge.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    ASSERT_TRUE(application.accept());
    EXPECT_EQ(application.nextLine(), uR"({"jsonrpc":"2.0","id":2,"method":"ping"})"_s);
    application.write(R"({"jsonrpc":"2.0","id":2,"result":{}})");
    EXPECT_EQ(bridge.nextLine(), QByteArray(R"({"jsonrpc":"2.0","id":2,"result":{}})"));
}

TEST_F(ShimTest, AReplacedExecutableTellsTheClientToReconnect)
{
    const QString copy = root.path() + u"/sayloom-copy"_s;
    ASSERT_TRUE(QFile::copy(BridgeProcess::applicationProgram(), copy));
    ScriptedSocket application(socketPath());
    BridgeProcess bridge(root.path(), copy);
    ASSERT_TRUE(application.accept());
    bridge.send(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
    ASSERT_TRUE(application.nextLine());
    application.closeConnection();
    EXPECT_EQ(bridge.nextLine(), errorLine("4", lostText));

    // An update puts a new file in place of the old one while the bridge has no connection.
    const QString replacement = copy + u".new"_s;
    ASSERT_TRUE(QFile::copy(BridgeProcess::applicationProgram(), replacement));
    ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(copy).constData()), 0);
    bridge.send(R"({"jsonrpc":"2.0","id":5,"method":"ping"})");
    EXPECT_EQ(bridge.nextLine(),
              errorLine("5", u"Sayloom обновился: переподключите MCP-сервер sayloom в клиенте. Запрос не выполнялся."_s));
    ASSERT_TRUE(bridge.finished());
    EXPECT_EQ(bridge.process().exitCode(), 0);
}

TEST(ShimEnvelopeTest, RequestsAndAnswersByKey)
{
    using MCPShimEnvelope::Request;
    EXPECT_EQ(MCPShimEnvelope::requests(uR"([{"id":"7","method":"a"},{"id":7,"method":"b"},{"id":2.5,"method":"c"},{"id":null,"method":"d"},{"id":1}])"_s),
              (QList<Request>{{u"s:7"_s, "7"}, {u"n:7"_s, 7}, {u"n:2.5"_s, 2.5}}));
    EXPECT_TRUE(MCPShimEnvelope::requests(uR"({"method":"x","params":{"note":"no id here"}})"_s).isEmpty());
    EXPECT_EQ(MCPShimEnvelope::responseKeys(uR"([{"id":1,"result":{}},{"id":"b","error":{}},{"id":3,"method":"m","result":1},{"id":4}])"_s),
              (QStringList{u"n:1"_s, u"s:b"_s}));
    EXPECT_EQ(MCPShimEnvelope::errorReply("abc", u"нет"_s),
              QString::fromUtf8(R"({"error":{"code":-32000,"message":"нет"},"id":"abc","jsonrpc":"2.0"})"));
}

} // namespace
} // namespace sayloom

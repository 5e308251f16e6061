// Naming the client program from the processes above the bridge, and the verdicts on real
// processes.

#include "mcp/MCPClientIdentity.h"
#include "mcp/MCPPeerVerdict.h"

#include "TestSupport.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using Identification = MCPClientIdentification::Result;
using MCPClientIdentification::Orphaned;
using MCPClientIdentification::Refusal;
using MCPClientIdentification::Unresolved;

MCPProcessSnapshot process(pid_t pid, const QString &path, const QStringList &arguments, const QString &directory = u"/home/u/work"_s)
{
    MCPProcessSnapshot snapshot;
    snapshot.pid = pid;
    snapshot.path = path;
    snapshot.arguments = arguments;
    snapshot.workingDirectory = directory;
    return snapshot;
}

TEST(ClientIdentificationTest, ChainsNameTheirClient)
{
    struct Case {
        const char *name;
        QList<MCPProcessSnapshot> chain;
        QString key;
        QString displayName;
        QStringList wrappers = {};
    };
    const QList<Case> cases{
        {"plainProgram", {process(100, u"/usr/bin/claude-desktop"_s, {u"claude-desktop"_s})}, u"path:/usr/bin/claude-desktop"_s,
         u"claude-desktop"_s},
        {"nodeScript", {process(100, u"/usr/bin/node"_s, {u"node"_s, u"--require"_s, u"./hook.js"_s, u"srv/index.js"_s})},
         u"path:/usr/bin/node|script:/home/u/work/srv/index.js|preload:--require /home/u/work/hook.js"_s,
         u"node — index.js (+ подгрузка кода)"_s},
        {"pythonModule", {process(100, u"/usr/bin/python3.12"_s, {u"python3"_s, u"-m"_s, u"tool.server"_s})},
         u"path:/usr/bin/python3.12|script:-m tool.server"_s, u"python3.12 — -m tool.server"_s},
        {"interactiveInterpreter", {process(100, u"/usr/bin/python3"_s, {u"python3"_s})}, u"path:/usr/bin/python3|script:"_s,
         u"python3 (без скрипта)"_s},
        {"bashLcThenEnvThenClient",
         {process(100, u"/usr/bin/bash"_s, {u"bash"_s, u"-lc"_s, u"sayloom --mcp-server"_s}),
          process(99, u"/usr/bin/env"_s, {u"env"_s, u"FOO=1"_s, u"bash"_s}), process(98, u"/opt/zed/zed"_s, {u"zed"_s})},
         u"path:/opt/zed/zed"_s, u"zed"_s, {u"bash -c"_s, u"env"_s}},
        {"denoRunSkipsSubcommand", {process(100, u"/usr/bin/deno"_s, {u"deno"_s, u"run"_s, u"/srv/main.ts"_s})},
         u"path:/usr/bin/deno|script:/srv/main.ts"_s, u"deno — main.ts"_s},
        {"snapRevisionFolded", {process(100, u"/snap/code/187/usr/share/code/code"_s, {u"code"_s})},
         u"path:/snap/code/current/usr/share/code/code"_s, u"code"_s},
        {"nvmVersionFolded", {process(100, u"/home/u/.nvm/versions/node/v22.1.0/bin/node"_s, {u"node"_s, u"/srv/a.js"_s})},
         u"path:/home/u/.nvm/versions/node/bin/node|script:/srv/a.js"_s, u"node — a.js"_s},
        {"cellarFolded", {process(100, u"/opt/homebrew/Cellar/node/22.1.0/bin/node"_s, {u"node"_s, u"/srv/a.js"_s})},
         u"path:/opt/homebrew/opt/node/bin/node|script:/srv/a.js"_s, u"node — a.js"_s},
        {"versionNamedExecutable", {process(100, u"/home/u/.local/share/claude/versions/2.0.1"_s, {u"claude"_s})},
         u"path:/home/u/.local/share/claude/versions/2.0.1"_s, u"claude"_s},
    };
    for (const Case &testCase : cases) {
        const Identification result = MCPClientIdentification::identify(testCase.chain);
        const MCPClientIdentity *identity = std::get_if<MCPClientIdentity>(&result);
        ASSERT_TRUE(identity) << testCase.name;
        EXPECT_EQ(identity->key, testCase.key) << testCase.name;
        EXPECT_EQ(identity->displayName, testCase.displayName) << testCase.name;
        EXPECT_EQ(identity->wrappers, testCase.wrappers) << testCase.name;
        EXPECT_EQ(MCPClientIdentity::fromJSON(identity->toJSON()), *identity) << testCase.name;
    }
}

TEST(ClientIdentificationTest, ChainsThatNameNobodyAreRefused)
{
    const MCPProcessSnapshot shell = process(50, u"/bin/sh"_s, {u"sh"_s, u"-c"_s, u"x"_s});
    struct Case {
        const char *name;
        QList<MCPProcessSnapshot> chain;
        Refusal refusal;
    };
    const QList<Case> cases{
        {"launchProcess", {MCPProcessSnapshot::placeholder(1)}, Orphaned{}},
        {"empty", {}, Orphaned{}},
        {"wrapperOfTheSystem", {shell, MCPProcessSnapshot::placeholder(1)}, Unresolved{u"обёртка sh -c запущена системой"_s}},
        {"fourWrappers", {shell, shell, shell, shell}, Unresolved{u"слишком длинная цепочка обёрток"_s}},
        {"wrapperAlone", {shell}, Unresolved{u"за обёрткой sh -c никого нет"_s}},
        {"interpreterWithoutArguments", {process(60, u"/usr/bin/node"_s, {})}, Unresolved{u"не удалось прочитать аргументы node"_s}},
        {"relativeScriptWithoutDirectory", {process(60, u"/usr/bin/node"_s, {u"node"_s, u"a.js"_s}, QString())},
         Unresolved{u"не удалось прочитать рабочий каталог node"_s}},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(MCPClientIdentification::identify(testCase.chain), Identification(testCase.refusal)) << testCase.name;
    EXPECT_EQ(MCPPeerVerdict::fromIdentification(Refusal{Orphaned{}}),
              (MCPPeerVerdict{MCPPeerVerdict::Unidentified{u"программа, запустившая мост, уже завершилась — определить клиента нельзя"_s}}));
}

TEST(ClientIdentificationTest, WrapperLabels)
{
    struct Case {
        QStringList arguments;
        QString path;
        std::optional<QString> label;
    };
    const QList<Case> cases{
        {{u"bash"_s, u"-lc"_s, u"x"_s}, u"/bin/bash"_s, u"bash -c"_s},
        {{u"zsh"_s, u"--login"_s, u"-c"_s, u"x"_s}, u"/bin/zsh"_s, u"zsh -c"_s},
        {{u"bash"_s, u"script.sh"_s}, u"/bin/bash"_s, std::nullopt},
        {{u"bash"_s, u"--"_s, u"-c"_s}, u"/bin/bash"_s, std::nullopt},
        {{u"env"_s}, u"/usr/bin/env"_s, u"env"_s},
        {{u"node"_s, u"-c"_s}, u"/usr/bin/node"_s, std::nullopt},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(MCPClientIdentification::wrapperLabel(process(10, testCase.path, testCase.arguments)), testCase.label)
            << testCase.arguments.join(u' ').toStdString();
}

TEST(PeerVerdictTest, RealProcessesAreSnapshottedAndChained)
{
    // This process through /proc: its executable, its arguments, its folder.
    const std::optional<MCPProcessSnapshot> self = MCPProcessSnapshot::capture(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->path, QFileInfo(u"/proc/self/exe"_s).canonicalFilePath());
    EXPECT_FALSE(self->arguments.isEmpty());
    EXPECT_TRUE(self->workingDirectory);

    // A child through "env": the chain above it is env (a wrapper) and then this program.
    QProcess child;
    child.start(u"env"_s, {u"sleep"_s, u"600"_s});
    ASSERT_TRUE(child.waitForStarted());
    const std::variant<QList<MCPProcessSnapshot>, pid_t> chain = MCPPeerVerdict::chainAbove(pid_t(child.processId()));
    child.kill();
    child.waitForFinished();
    // "env" replaced itself with sleep, so the chain starts at this program.
    ASSERT_TRUE(std::holds_alternative<QList<MCPProcessSnapshot>>(chain));
    EXPECT_EQ(std::get<QList<MCPProcessSnapshot>>(chain).first().pid, ::getpid());

    // A connected pair inside one process: the peer is not the bridge program.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(MCPPeerVerdict::evaluate(pair[0], u"/usr/bin/sayloom"_s),
              (MCPPeerVerdict{MCPPeerVerdict::NotBridge{MCPPeerVerdict::notBridgeText}}));
    ::close(pair[0]);
    ::close(pair[1]);
}

} // namespace
} // namespace sayloom

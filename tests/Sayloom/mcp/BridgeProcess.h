#pragma once

#include "localsocket/MCPBridge.h"

#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sayloom::testing {

// The application's executable started as the MCP bridge ("--mcp-server") with a runtime folder
// of the test's own, driven through its standard input and output like an MCP client does.
class BridgeProcess {
public:
    static QString applicationProgram() { return QStringLiteral(SAYLOOM_BINARY_DIR "/Sayloom/sayloom"); }

    // `runtimeRoot` becomes XDG_RUNTIME_DIR, so the bridge looks for "<root>/sayloom/mcp.sock".
    explicit BridgeProcess(const QString &runtimeRoot, const QString &program = applicationProgram(),
                           const QStringList &prefix = {}, const QMap<QString, QString> &extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("SAYLOOM_ISOLATED_RUN"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeRoot);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            environment.insert(it.key(), it.value());
        m_process.setProcessEnvironment(environment);
        if (prefix.isEmpty()) {
            m_process.start(program, {QStringLiteral("--mcp-server")});
        } else {
            m_process.start(prefix.first(), prefix.mid(1));
        }
    }
    ~BridgeProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(int(hangGuard.count()));
        }
    }

    QProcess &process() { return m_process; }
    void send(const QByteArray &line) { m_process.write(line + '\n'); }
    // The next line on standard output, without its line feed; empty when none came.
    QByteArray nextLine()
    {
        if (!waitUntil([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }))
            return {};
        QByteArray line = m_process.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        return line;
    }
    bool finished() { return waitUntil([this] { return m_process.state() == QProcess::NotRunning; }); }

private:
    QProcess m_process;
};

// A listening socket of the test's own at a path, answering by script.
class ScriptedSocket {
public:
    explicit ScriptedSocket(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = MCPBridge::socketAddress(path);
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<const sockaddr *>(&address), MCPBridge::addressLength(address)), 0);
        EXPECT_EQ(::listen(m_listen, 8), 0);
    }
    ~ScriptedSocket()
    {
        if (m_connection >= 0)
            ::close(m_connection);
        ::close(m_listen);
    }

    // Waits for the next connection (the event loop keeps turning meanwhile).
    bool accept()
    {
        if (m_connection >= 0)
            ::close(m_connection);
        m_connection = -1;
        m_buffer = MCPBridge::LineBuffer();
        m_lines.clear();
        if (!waitUntil([this] { return readable(m_listen); }))
            return false;
        m_connection = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        return m_connection >= 0;
    }
    // The next line the bridge wrote; none at the end of the connection.
    std::optional<QString> nextLine()
    {
        while (m_lines.isEmpty()) {
            if (!waitUntil([this] { return readable(m_connection); }))
                return std::nullopt;
            char chunk[4096];
            const ssize_t count = ::read(m_connection, chunk, sizeof chunk);
            if (count <= 0)
                return std::nullopt;
            m_lines += m_buffer.append(QByteArray(chunk, count));
        }
        return m_lines.takeFirst();
    }
    void write(const QByteArray &line) { MCPBridge::writeAll(m_connection, line + '\n'); }
    void closeConnection()
    {
        ::close(m_connection);
        m_connection = -1;
    }

private:
    static bool readable(int descriptor)
    {
        pollfd watched{descriptor, POLLIN, 0};
        return ::poll(&watched, 1, 0) > 0;
    }

    int m_listen = -1;
    int m_connection = -1;
    MCPBridge::LineBuffer m_buffer;
    QStringList m_lines;
};

} // namespace sayloom::testing

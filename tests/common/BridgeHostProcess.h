#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>

namespace sayloom::testing {

// The real browser host program, run the way a browser runs it: native-messaging frames on its
// standard input and output, its socket path in "SAYLOOM_BRIDGE_SOCKET". By default the test
// starts it itself; `program` and `arguments` start it through another program (a stand-in
// browser that starts the host as its child).
class BridgeHostProcess {
public:
    static QString hostProgram() { return QStringLiteral(SAYLOOM_BINARY_DIR "/Sayloom/SayloomBrowserBridge"); }

    explicit BridgeHostProcess(const std::optional<QString> &socketPath, const QString &program = hostProgram(),
                               const QStringList &arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (socketPath)
            environment.insert(QStringLiteral("SAYLOOM_BRIDGE_SOCKET"), *socketPath);
        else
            environment.remove(QStringLiteral("SAYLOOM_BRIDGE_SOCKET"));
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
        m_process.waitForStarted();
    }

    ~BridgeHostProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    static QByteArray frame(const QByteArray &payload)
    {
        const std::uint32_t length = std::uint32_t(payload.size());
        QByteArray bytes(sizeof length, Qt::Uninitialized);
        std::memcpy(bytes.data(), &length, sizeof length);
        return bytes + payload;
    }

    void send(const QByteArray &payload) { sendRaw(frame(payload)); }
    void sendRaw(const QByteArray &bytes)
    {
        m_process.write(bytes);
        m_process.waitForBytesWritten();
    }
    void closeInput() { m_process.closeWriteChannel(); }

    // Every frame the host wrote so far, in order.
    QList<QByteArray> frames()
    {
        m_output += m_process.readAllStandardOutput();
        QList<QByteArray> payloads;
        qsizetype offset = 0;
        while (m_output.size() - offset >= 4) {
            std::uint32_t length = 0;
            std::memcpy(&length, m_output.constData() + offset, 4);
            if (m_output.size() - offset - 4 < qsizetype(length))
                break;
            payloads.append(m_output.mid(offset + 4, qsizetype(length)));
            offset += 4 + qsizetype(length);
        }
        return payloads;
    }
    QByteArray rawOutput()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }
    bool waitForFrames(qsizetype count)
    {
        return waitUntil([&] { return frames().size() >= count; });
    }
    bool waitForExit()
    {
        return waitUntil([&] { return m_process.state() == QProcess::NotRunning; });
    }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QString standardError()
    {
        m_error += m_process.readAllStandardError();
        return QString::fromUtf8(m_error);
    }
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_error;
};

} // namespace sayloom::testing

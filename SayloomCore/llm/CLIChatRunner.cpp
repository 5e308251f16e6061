#include "llm/CLIChatRunner.h"

#include "llm/LLMText.h"
#include "llm/Wakeup.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <signal.h>
#include <stop_token>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sayloom::CLIChatRunner {
namespace {

using LLMError = LLMCorrectionService::LLMError;

const QString interruptedText = u"CLI прерван (таймаут или сбой)"_s;

// Writing to a child that has already exited must not end the application.
void ignoreBrokenPipe()
{
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

using LLMText::decodeUtf8;
using LLMText::trimmedHorizontally;

std::optional<QString> textField(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// One child process of a run: its own process group (so that the tool's helpers end with it), a
// fresh private working folder, both outputs drained as they come and capped, a time limit and
// the caller's cancellation. Termination is SIGTERM to the group, SIGKILL after a grace period.
class ChildProcess {
public:
    ChildProcess(QString executable, QStringList arguments, CancellationToken token, double timeLimitSeconds,
                 bool lineMode)
        : m_executable(std::move(executable)), m_arguments(std::move(arguments)), m_token(std::move(token)),
          m_timeLimitSeconds(timeLimitSeconds), m_lineMode(lineMode),
          m_folder(QDir::temp().filePath(u"sayloom-cli-XXXXXX"_s))
    {
    }

    ~ChildProcess()
    {
        m_cancelHook.reset();
        m_deadline.stop();
        m_grace.stop();
        if (m_process.state() != QProcess::NotRunning) {
            signalGroup(SIGKILL);
            m_process.waitForFinished(terminationGraceMilliseconds);
        }
    }

    QCoro::Task<> start(QByteArray input)
    {
        ignoreBrokenPipe();
        if (!m_folder.isValid())
            throw LLMError::cli(u"Не удалось создать временную папку для CLI: "_s + m_folder.errorString());
        m_process.setProgram(m_executable);
        m_process.setArguments(m_arguments);
        m_process.setProcessEnvironment(environment());
        m_process.setWorkingDirectory(m_folder.path());
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });

        QObject::connect(&m_process, &QProcess::started, &m_process, [this] {
            m_started = true;
            m_wakeup.wake();
        });
        QObject::connect(&m_process, &QProcess::errorOccurred, &m_process, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                m_failedToStart = true;
                m_ended = true;
                m_wakeup.wake();
            }
        });
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] { drainOutput(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] { drainError(); });
        QObject::connect(&m_process, &QProcess::finished, &m_process, [this](int code, QProcess::ExitStatus status) {
            drainOutput();
            drainError();
            if (m_lineMode && !m_partialLine.isEmpty())
                m_lines.append(std::exchange(m_partialLine, {}));
            m_status = code;
            m_signalled = status == QProcess::CrashExit;
            m_ended = true;
            m_deadline.stop();
            m_grace.stop();
            m_wakeup.wake();
        });

        m_process.start(QIODevice::ReadWrite);
        while (!m_started && !m_failedToStart)
            co_await m_wakeup.wait();
        if (m_failedToStart)
            throw LLMError::cli(u"Не удалось запустить CLI ("_s + m_executable + u"): "_s + m_process.errorString());

        // The time limit and the caller's cancellation both end the child; the reason is kept.
        m_deadline.setSingleShot(true);
        QObject::connect(&m_deadline, &QTimer::timeout, &m_process, [this] {
            m_timedOut = true;
            terminate();
        });
        if (!m_ended)
            m_deadline.start(static_cast<int>(std::clamp(m_timeLimitSeconds * 1000.0, 0.0, 2147483647.0)));
        QPointer<QProcess> process(&m_process);
        m_cancelHook.emplace(m_token.stopToken(), [this, process] {
            QMetaObject::invokeMethod(
                process.data(), [this] {
                    m_cancelled = true;
                    terminate();
                    m_wakeup.wake();
                },
                Qt::QueuedConnection);
        });

        if (m_process.state() == QProcess::Running) {
            m_process.write(input);
            m_process.closeWriteChannel();
        }
    }

    // The next line of standard output (line mode); none once the output has ended.
    QCoro::Task<std::optional<QByteArray>> nextLine()
    {
        while (m_lines.isEmpty() && !m_ended && !m_cancelled && !m_overflowed)
            co_await m_wakeup.wait();
        if (m_lines.isEmpty())
            co_return std::nullopt;
        co_return m_lines.takeFirst();
    }

    QCoro::Task<> finished()
    {
        while (!m_ended)
            co_await m_wakeup.wait();
    }

    // After the end: a cancelled run reports the cancellation, an overlong output its limit.
    void throwIfAborted() const
    {
        if (m_cancelled || m_token.isCancelled())
            throw CancellationError();
        if (m_overflowed)
            throw LLMError::cli(u"CLI вывел больше 16 МиБ — запуск прерван."_s);
    }

    void terminate()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        signalGroup(SIGTERM);
        if (!m_grace.isActive()) {
            m_grace.setSingleShot(true);
            QObject::connect(&m_grace, &QTimer::timeout, &m_process, [this] { signalGroup(SIGKILL); },
                             Qt::UniqueConnection);
            m_grace.start(terminationGraceMilliseconds);
        }
    }

    bool cancelled() const { return m_cancelled || m_token.isCancelled(); }
    bool interrupted() const { return m_signalled || m_timedOut; }
    int status() const { return m_status; }
    const QByteArray &output() const { return m_output; }
    const QByteArray &error() const { return m_error; }

private:
    // Only while the child runs: its process group cannot have been reused then.
    void signalGroup(int signal)
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        const pid_t pid = static_cast<pid_t>(m_process.processId());
        if (pid <= 0)
            return;
        if (::kill(-pid, signal) != 0)
            ::kill(pid, signal);
    }

    void noteOverflow()
    {
        if (m_overflowed)
            return;
        m_overflowed = true;
        terminate();
        m_wakeup.wake();
    }

    void drainOutput()
    {
        const QByteArray bytes = m_process.readAllStandardOutput();
        if (bytes.isEmpty())
            return;
        m_outputCount += bytes.size();
        if (m_outputCount > outputLimitBytes) {
            noteOverflow();
            return;
        }
        if (!m_lineMode) {
            m_output += bytes;
            return;
        }
        m_partialLine += bytes;
        qsizetype end;
        bool added = false;
        while ((end = m_partialLine.indexOf('\n')) >= 0) {
            m_lines.append(m_partialLine.left(end));
            m_partialLine.remove(0, end + 1);
            added = true;
        }
        if (added)
            m_wakeup.wake();
    }

    void drainError()
    {
        const QByteArray bytes = m_process.readAllStandardError();
        if (bytes.isEmpty())
            return;
        if (m_error.size() + bytes.size() > outputLimitBytes) {
            noteOverflow();
            return;
        }
        m_error += bytes;
    }

    QString m_executable;
    QStringList m_arguments;
    CancellationToken m_token;
    double m_timeLimitSeconds;
    bool m_lineMode;
    QTemporaryDir m_folder;
    QProcess m_process;
    QTimer m_deadline;
    QTimer m_grace;
    Wakeup m_wakeup;
    std::optional<std::stop_callback<std::function<void()>>> m_cancelHook;

    QByteArray m_output;
    QByteArray m_error;
    qint64 m_outputCount = 0;
    QByteArray m_partialLine;
    QList<QByteArray> m_lines;
    bool m_started = false;
    bool m_failedToStart = false;
    bool m_ended = false;
    bool m_signalled = false;
    bool m_timedOut = false;
    bool m_cancelled = false;
    bool m_overflowed = false;
    int m_status = 0;
};

// The result rule of a claude result object: an error, an answer or nothing.
std::optional<QString> claudeResult(const QJsonObject &object)
{
    if (object.value(u"is_error"_s).isBool() && object.value(u"is_error"_s).toBool()) {
        if (auto result = textField(object, u"result"_s))
            throw LLMError::cli(*result);
        if (auto error = textField(object, u"error"_s))
            throw LLMError::cli(*error);
        throw LLMError::cli(u"CLI вернул ошибку"_s);
    }
    if (auto result = textField(object, u"result"_s))
        return result->trimmed();
    return std::nullopt;
}

FinalText claudeFinalText(const QString &output)
{
    const QString loose = output.trimmed();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(output.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {loose, false};
    if (document.isObject()) {
        if (auto answer = claudeResult(document.object()))
            return {*answer, true};
        return {loose, false};
    }
    if (!document.isArray())
        return {loose, false};
    const QJsonArray list = document.array();
    bool qualifies = true;
    bool hasSession = false;
    for (const QJsonValue &element : list) {
        const QJsonObject object = element.toObject();
        if (!element.isObject() || object.isEmpty() || !object.value(u"type"_s).isString()) {
            qualifies = false;
            break;
        }
        if (object.value(u"session_id"_s).isString())
            hasSession = true;
    }
    if (!qualifies || !hasSession)
        return {loose, false};
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const QJsonObject object = list.at(i).toObject();
        if (object.value(u"type"_s).toString() != u"result"_s)
            continue;
        if (auto answer = claudeResult(object))
            return {*answer, true};
        throw LLMError::cli(u"CLI не вернул текст ответа"_s);
    }
    throw LLMError::cli(u"CLI не вернул итоговый ответ"_s);
}

FinalText codexFinalText(const QString &output)
{
    std::optional<QString> answer;
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &rawLine : lines) {
        const QString line = trimmedHorizontally(rawLine);
        if (!line.startsWith(u'{'))
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
        if (!document.isObject())
            continue;
        if (auto text = codexEventText(document.object()))
            answer = *text;
    }
    if (answer)
        return {answer->trimmed(), true};
    return {output.trimmed(), false};
}

// The failure of a run that ended with a non-zero status and no result object.
LLMError exitFailure(const ProcessResult &result)
{
    if (!result.standardError.isEmpty())
        return LLMError::cli(result.standardError);
    const QString output = result.standardOutput.trimmed();
    if (!output.isEmpty())
        return LLMError::cli(output);
    return LLMError::cli(u"CLI завершился с кодом "_s + QString::number(result.status));
}

} // namespace

Conversation flattenConversation(const Messages &messages)
{
    bool hasAssistant = false;
    for (const auto &message : messages) {
        if (message.value(u"role"_s) == u"assistant"_s)
            hasAssistant = true;
    }
    QStringList systemParts;
    QStringList promptParts;
    for (const auto &message : messages) {
        const QString role = message.contains(u"role"_s) ? message.value(u"role"_s) : u"user"_s;
        const QString content = message.value(u"content"_s).trimmed();
        if (content.isEmpty())
            continue;
        if (role == u"system"_s)
            systemParts.append(content);
        else if (role == u"assistant"_s)
            promptParts.append(u"Ассистент:\n"_s + content);
        else
            promptParts.append(hasAssistant ? u"Пользователь:\n"_s + content : content);
    }
    return {systemParts.join(u"\n\n"_s), promptParts.join(u"\n\n"_s)};
}

QStringList arguments(const CLISpec &spec)
{
    QStringList list;
    if (spec.kind == CLIKind::codex) {
        // codex exec: read-only sandbox, no shell tool, no plugins, no project rules; the prompt
        // comes from standard input.
        list = {u"exec"_s,      u"--json"_s,    u"--skip-git-repo-check"_s, u"--ignore-rules"_s,
                u"--sandbox"_s, u"read-only"_s, u"--disable"_s,             u"plugins"_s,
                u"--disable"_s, u"shell_tool"_s};
    } else {
        // claude -p: no built-in tools and none of the user's MCP servers; the prompt comes from
        // standard input.
        list = {u"-p"_s, u"--output-format"_s, u"json"_s, u"--tools"_s, QString(), u"--strict-mcp-config"_s};
    }
    if (!spec.model.isEmpty())
        list << u"--model"_s << spec.model;
    return list + spec.extraArgs;
}

QStringList streamArguments(const CLISpec &spec)
{
    QStringList list{u"-p"_s,      u"--output-format"_s, u"stream-json"_s,        u"--verbose"_s,
                     u"--include-partial-messages"_s,    u"--tools"_s, QString(), u"--strict-mcp-config"_s};
    if (!spec.model.isEmpty())
        list << u"--model"_s << spec.model;
    return list + spec.extraArgs;
}

QByteArray standardInput(const Conversation &conversation)
{
    if (conversation.systemText.isEmpty())
        return conversation.promptText.toUtf8();
    return (conversation.systemText + u"\n\n"_s + conversation.promptText).toUtf8();
}

QProcessEnvironment environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList entries = environment.value(u"PATH"_s).split(u':', Qt::SkipEmptyParts);
    const QString home = QDir::homePath();
    entries << u"/usr/local/bin"_s << home + u"/.local/bin"_s << home + u"/.npm-global/bin"_s
            << home + u"/.bun/bin"_s << u"/usr/bin"_s << u"/bin"_s;
    entries.removeDuplicates();
    environment.insert(u"PATH"_s, entries.join(u':'));
    return environment;
}

std::optional<QString> codexEventText(const QJsonObject &event)
{
    const QString type = event.value(u"type"_s).toString().toLower();
    if (type.contains(u"agent"_s) || type.contains(u"assistant"_s) || type.contains(u"message"_s)) {
        for (const QString &key : {u"text"_s, u"message"_s, u"content"_s}) {
            const QJsonValue value = event.value(key);
            if (value.isString() && !value.toString().isEmpty())
                return value.toString();
        }
    }
    for (const QString &key : {u"item"_s, u"msg"_s}) {
        const QJsonValue inner = event.value(key);
        if (inner.isObject()) {
            if (auto text = codexEventText(inner.toObject()))
                return text;
        }
    }
    return std::nullopt;
}

FinalText finalText(const QString &output, CLIKind kind)
{
    return kind == CLIKind::codex ? codexFinalText(output) : claudeFinalText(output);
}

StreamJSONEvent parseStreamLine(QStringView rawLine)
{
    using Kind = StreamJSONEvent::Kind;
    const QString line = trimmedHorizontally(rawLine);
    if (!line.startsWith(u'{'))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    const QString type = object.value(u"type"_s).toString().toLower();
    if (type == u"result"_s) {
        if (object.value(u"is_error"_s).isBool() && object.value(u"is_error"_s).toBool()) {
            if (auto result = textField(object, u"result"_s))
                return {Kind::error, *result};
            if (auto error = textField(object, u"error"_s))
                return {Kind::error, *error};
            return {Kind::error, u"CLI вернул ошибку"_s};
        }
        if (auto result = textField(object, u"result"_s))
            return {Kind::final, *result};
        return {};
    }
    if (type == u"stream_event"_s) {
        const QJsonValue event = object.value(u"event"_s);
        if (!event.isObject())
            return {};
        if (event.toObject().value(u"type"_s).toString().toLower() != u"content_block_delta"_s)
            return {};
        const QJsonValue delta = event.toObject().value(u"delta"_s);
        if (!delta.isObject())
            return {};
        const QString text = delta.toObject().value(u"text"_s).toString();
        if (!text.isEmpty())
            return {Kind::delta, text};
    }
    return {};
}

std::optional<QString> locate(const QString &name)
{
    static const QRegularExpression plainName(u"^[A-Za-z0-9._-]+$"_s);
    if (!plainName.match(name).hasMatch())
        return std::nullopt;
    QString shell = qEnvironmentVariable("SHELL");
    if (shell.isEmpty())
        shell = u"/bin/sh"_s;
    QProcess process;
    process.setProgram(shell);
    process.setArguments({u"-lc"_s, u"command -v "_s + name});
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(locateTimeLimitMilliseconds))
        return std::nullopt;
    process.closeWriteChannel();
    if (!process.waitForFinished(locateTimeLimitMilliseconds)) {
        const pid_t pid = static_cast<pid_t>(process.processId());
        if (pid > 0 && ::kill(-pid, SIGKILL) != 0)
            ::kill(pid, SIGKILL);
        process.waitForFinished(terminationGraceMilliseconds);
        return std::nullopt;
    }
    const QString path = decodeUtf8(process.readAllStandardOutput()).trimmed();
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return std::nullopt;
    return info.absoluteFilePath();
}

QCoro::Task<ProcessResult> run(QString executable, QStringList arguments, QByteArray input, double timeLimitSeconds,
                               CancellationToken token)
{
    token.throwIfCancelled();
    ChildProcess child(std::move(executable), std::move(arguments), token, timeLimitSeconds, false);
    co_await child.start(std::move(input));
    co_await child.finished();
    child.throwIfAborted();
    ProcessResult result;
    result.standardOutput = decodeUtf8(child.output());
    result.standardError = decodeUtf8(child.error()).trimmed();
    result.status = child.status();
    result.terminatedBySignal = child.interrupted();
    co_return result;
}

QCoro::Task<QString> chat(Messages messages, CLISpec spec, double timeLimitSeconds, CancellationToken token)
{
    const Conversation conversation = flattenConversation(messages);
    QStringList argumentList = arguments(spec);
    QByteArray input = standardInput(conversation);
    token.throwIfCancelled();
    const ProcessResult result = co_await run(spec.executableURL, std::move(argumentList), std::move(input),
                                              timeLimitSeconds, token);
    if (result.terminatedBySignal)
        throw LLMError::cli(interruptedText);
    const FinalText answer = finalText(result.standardOutput, spec.kind);
    // A non-zero status is a failure unless the tool's own result object carried an answer: a
    // login or quota notice on standard output is not an answer.
    if (result.status == 0 || (answer.fromResultObject && !answer.text.isEmpty()))
        co_return answer.text;
    throw exitFailure(result);
}

QCoro::Task<QString> chatStreaming(Messages messages, CLISpec spec, PartialText onPartial, double timeLimitSeconds,
                                   CancellationToken token)
{
    const Conversation conversation = flattenConversation(messages);
    QStringList argumentList = streamArguments(spec);
    QByteArray input = standardInput(conversation);
    token.throwIfCancelled();

    ChildProcess child(spec.executableURL, std::move(argumentList), token, timeLimitSeconds, true);
    co_await child.start(std::move(input));

    QString accumulated;
    std::optional<QString> finalAnswer;
    while (true) {
        std::optional<QByteArray> line = co_await child.nextLine();
        if (child.cancelled()) {
            child.terminate();
            co_await child.finished();
            throw CancellationError();
        }
        if (!line)
            break;
        const StreamJSONEvent event = parseStreamLine(decodeUtf8(*line));
        switch (event.kind) {
        case StreamJSONEvent::Kind::delta:
            accumulated += event.text;
            if (onPartial) {
                QString partial = accumulated;
                co_await onPartial(std::move(partial));
            }
            break;
        case StreamJSONEvent::Kind::final:
            finalAnswer = event.text;
            break;
        case StreamJSONEvent::Kind::error:
            child.terminate();
            co_await child.finished();
            throw LLMError::cli(event.text);
        case StreamJSONEvent::Kind::ignore:
            break;
        }
    }
    co_await child.finished();
    child.throwIfAborted();
    if (child.interrupted())
        throw LLMError::cli(interruptedText);
    const QString answer = (finalAnswer ? *finalAnswer : accumulated).trimmed();
    ProcessResult ended;
    ended.standardError = decodeUtf8(child.error()).trimmed();
    ended.status = child.status();
    if (!answer.isEmpty() && (child.status() == 0 || finalAnswer))
        co_return answer;
    if (child.status() != 0)
        throw exitFailure(ended);
    throw LLMError::cli(ended.standardError.isEmpty() ? u"CLI не вернул потоковый ответ"_s : ended.standardError);
}

} // namespace sayloom::CLIChatRunner

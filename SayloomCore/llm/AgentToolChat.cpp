// The assistant's tool loop: the model may ask for archive tools, the caller runs them and the
// results go back to the model until it answers; optionally the model checks its draft once.
// Over HTTP the tools travel as native tool calls, through a command-line tool as text.

#include "llm/LLMCorrectionService.h"

#include "llm/CLIChatRunner.h"
#include "llm/LLMHttp.h"
#include "llm/LLMText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using LLMError = LLMCorrectionService::LLMError;
using ChatMessage = LLMCorrectionService::ChatMessage;
using AssistantReply = LLMCorrectionService::AssistantReply;

// The catalogue as a non-empty list of objects; none otherwise.
std::optional<QJsonArray> toolCatalogue(const QString &toolsJSON)
{
    const QJsonDocument document = QJsonDocument::fromJson(toolsJSON.toUtf8());
    if (!document.isArray() || document.array().isEmpty())
        return std::nullopt;
    const QJsonArray list = document.array();
    if (!std::all_of(list.begin(), list.end(), [](const QJsonValue &value) { return value.isObject(); }))
        return std::nullopt;
    return list;
}

ChatMessage textMessage(const QString &role, const QString &content)
{
    ChatMessage message;
    message.role = role;
    message.content = content;
    return message;
}

} // namespace

QString LLMCorrectionService::agentSystemPrompt(const AgentRequest &request)
{
    QString prompt = DefaultPrompts::agentSystem();
    auto append = [&prompt](const std::optional<QString> &note, const QString &heading) {
        if (!note)
            return;
        const QString trimmed = note->trimmed();
        if (!trimmed.isEmpty())
            prompt += u"\n\n"_s + heading + trimmed;
    };
    append(request.contextNote, u"Контекст ограничен: "_s);
    append(request.ownerNote, QString());
    append(request.styleNote, QString());
    return prompt + u"\n\nСейчас: "_s + request.now + u'.';
}

bool LLMCorrectionService::looksLikeToolMarkup(const QString &text)
{
    const QString lower = text.toLower();
    for (const QString &marker : {u"invoke name="_s, u"function_calls>"_s, u"<function_call"_s, u"<tool_call"_s}) {
        if (lower.contains(marker))
            return true;
    }
    return lower.contains(u"tool_calls"_s) && lower.contains(u"parameter name="_s);
}

QJsonObject LLMCorrectionService::encodeToolTurnMessage(const ChatMessage &message)
{
    if (message.toolCalls) {
        QJsonArray calls;
        for (const ToolCall &call : *message.toolCalls)
            calls.append(QJsonObject{{u"id"_s, call.id},
                                     {u"type"_s, u"function"_s},
                                     {u"function"_s, QJsonObject{{u"name"_s, call.name}, {u"arguments"_s, call.arguments}}}});
        return {{u"role"_s, u"assistant"_s}, {u"tool_calls"_s, calls}};
    }
    QJsonObject object{{u"role"_s, message.role}, {u"content"_s, message.content.value_or(QString())}};
    if (message.toolCallID)
        object.insert(u"tool_call_id"_s, *message.toolCallID);
    return object;
}

std::optional<LLMCorrectionService::ToolCall> LLMCorrectionService::parseToolCall(const QJsonValue &entry)
{
    const QJsonObject object = entry.toObject();
    const QJsonValue id = object.value(u"id"_s);
    const QJsonValue function = object.value(u"function"_s);
    const QJsonValue name = function.toObject().value(u"name"_s);
    if (!entry.isObject() || !id.isString() || !function.isObject() || !name.isString())
        return std::nullopt;
    const QJsonValue arguments = function.toObject().value(u"arguments"_s);
    return ToolCall{id.toString(), name.toString(), arguments.isString() ? arguments.toString() : u"{}"_s};
}

LLMCorrectionService::AssistantReply LLMCorrectionService::parseAssistantMessage(const QJsonObject &message)
{
    const QJsonValue calls = message.value(u"tool_calls"_s);
    if (calls.isArray() && !calls.toArray().isEmpty()) {
        QList<ToolCall> parsed;
        for (const QJsonValue &entry : calls.toArray()) {
            if (auto call = parseToolCall(entry))
                parsed.append(*call);
        }
        if (!parsed.isEmpty())
            return AssistantReply::toolCalls(parsed);
    }
    const QJsonValue content = message.value(u"content"_s);
    return AssistantReply::finalAnswer(content.isString() ? content.toString() : QString());
}

QString LLMCorrectionService::renderToolsAsText(const QString &toolsJSON)
{
    const std::optional<QJsonArray> catalogue = toolCatalogue(toolsJSON);
    if (!catalogue)
        return {};
    QStringList lines;
    for (const QJsonValue &element : *catalogue) {
        const QJsonValue function = element.toObject().value(u"function"_s);
        const QJsonValue name = function.toObject().value(u"name"_s);
        if (!function.isObject() || !name.isString())
            continue;
        const QJsonObject parameters = function.toObject().value(u"parameters"_s).toObject();
        const QJsonObject properties = parameters.value(u"properties"_s).toObject();
        QStringList required;
        const QJsonValue requiredValue = parameters.value(u"required"_s);
        if (requiredValue.isArray()) {
            const QJsonArray list = requiredValue.toArray();
            if (std::all_of(list.begin(), list.end(), [](const QJsonValue &value) { return value.isString(); })) {
                for (const QJsonValue &value : list)
                    required.append(value.toString());
            }
        }
        if (properties.isEmpty()) {
            lines.append(u"— "_s + name.toString() + u": без параметров"_s);
            continue;
        }
        QStringList names = properties.keys();
        std::sort(names.begin(), names.end(), [&required](const QString &a, const QString &b) {
            const bool aRequired = required.contains(a);
            const bool bRequired = required.contains(b);
            if (aRequired != bRequired)
                return aRequired;
            return a < b;
        });
        QStringList parts;
        for (const QString &parameter : names) {
            const QJsonValue typeValue = properties.value(parameter).toObject().value(u"type"_s);
            const QString type = typeValue.isString() ? typeValue.toString() : u"string"_s;
            QString word = type;
            if (type == u"string"_s)
                word = u"строка"_s;
            else if (type == u"integer"_s || type == u"number"_s)
                word = u"число"_s;
            else if (type == u"boolean"_s)
                word = u"да/нет"_s;
            parts.append(parameter + (required.contains(parameter) ? u"*"_s : QString()) + u" ("_s + word + u')');
        }
        lines.append(u"— "_s + name.toString() + u": "_s + parts.join(u", "_s));
    }
    return lines.join(u'\n');
}

QString LLMCorrectionService::flattenForCLI(const QList<ChatMessage> &messages)
{
    QStringList parts;
    for (const ChatMessage &message : messages) {
        if (message.role == u"system"_s)
            continue;
        const QString content = message.content.value_or(QString());
        if (message.toolCalls && !message.toolCalls->isEmpty()) {
            QStringList calls;
            for (const ToolCall &call : *message.toolCalls)
                calls.append(u"{\"tool\": \""_s + call.name + u"\", \"args\": "_s + call.arguments + u'}');
            parts.append(u"[Твой вызов инструмента]\n"_s + calls.join(u'\n'));
        } else if (message.role == u"tool"_s) {
            parts.append(u"[Результат инструмента]\n"_s + content);
        } else if (message.role == u"assistant"_s) {
            parts.append(u"Ассистент:\n"_s + content);
        } else {
            parts.append(u"Пользователь:\n"_s + content);
        }
    }
    return parts.join(u"\n\n"_s);
}

std::optional<QString> LLMCorrectionService::extractJSONObject(const QString &text)
{
    const qsizetype start = text.indexOf(u'{');
    if (start < 0)
        return std::nullopt;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == u'\\')
                escaped = true;
            else if (c == u'"')
                inString = false;
            continue;
        }
        if (c == u'"') {
            inString = true;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            if (--depth == 0)
                return text.mid(start, i - start + 1);
        }
    }
    return std::nullopt;
}

LLMCorrectionService::AssistantReply LLMCorrectionService::parseCLIToolReply(const QString &reply)
{
    const QString candidate = extractJSONObject(reply).value_or(reply);
    const QJsonDocument document = QJsonDocument::fromJson(candidate.toUtf8());
    const QJsonValue tool = document.object().value(u"tool"_s);
    if (document.isObject() && tool.isString() && !LLMText::trimmedHorizontally(tool.toString()).isEmpty()) {
        const QJsonObject object = document.object();
        const QJsonValue arguments = object.contains(u"args"_s) ? object.value(u"args"_s) : object.value(u"arguments"_s);
        QString argumentText = u"{}"_s;
        if (arguments.isString())
            argumentText = arguments.toString();
        else if (arguments.isObject())
            argumentText = QString::fromUtf8(QJsonDocument(arguments.toObject()).toJson(QJsonDocument::Compact));
        return AssistantReply::toolCalls({ToolCall{u"call_cli"_s, tool.toString(), argumentText}});
    }
    return AssistantReply::finalAnswer(reply.trimmed());
}

QCoro::Task<LLMCorrectionService::AssistantReply>
LLMCorrectionService::toolTurn(QList<ChatMessage> messages, QString toolsJSON, Config config, CancellationToken token) const
{
    if (config.backend.isCLI())
        co_return co_await cliToolTurn(std::move(messages), std::move(toolsJSON), std::move(config), token);
    QNetworkRequest request = completionRequest(config);
    QJsonArray encoded;
    for (const ChatMessage &message : messages)
        encoded.append(encodeToolTurnMessage(message));
    QJsonObject body{{u"model"_s, config.model}, {u"messages"_s, encoded}, {u"temperature"_s, 0.2}, {u"stream"_s, false}};
    if (const std::optional<QJsonArray> catalogue = toolCatalogue(toolsJSON)) {
        body.insert(u"tools"_s, *catalogue);
        body.insert(u"tool_choice"_s, u"auto"_s);
    }
    std::optional<QByteArray> bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const LLMHttp::Response response = co_await LLMHttp::send(std::move(request), std::move(bytes), token);
    co_return parseAssistantMessage(LLMHttp::replyMessage(response));
}

QCoro::Task<LLMCorrectionService::AssistantReply>
LLMCorrectionService::cliToolTurn(QList<ChatMessage> messages, QString toolsJSON, Config config,
                                  CancellationToken token) const
{
    const CLISpec *spec = config.backend.cliSpec();
    if (!spec)
        throw LLMError::cli(u"CLI-движок недоступен"_s);
    QString systemContent;
    for (const ChatMessage &message : messages) {
        if (message.role == u"system"_s) {
            systemContent = message.content.value_or(QString());
            break;
        }
    }
    const QString rendered = renderToolsAsText(toolsJSON);
    const QString instructions =
        rendered.isEmpty() ? DefaultPrompts::toolsUnavailable() : DefaultPrompts::cliToolInstructions() + rendered;
    QStringList systemParts;
    for (const QString &part : {systemContent, instructions}) {
        if (!part.isEmpty())
            systemParts.append(part);
    }
    Messages conversation{{{u"role"_s, u"system"_s}, {u"content"_s, systemParts.join(u"\n\n"_s)}},
                          {{u"role"_s, u"user"_s}, {u"content"_s, flattenForCLI(messages)}}};
    CLISpec tool = *spec;
    const QString answer = co_await CLIChatRunner::chat(std::move(conversation), std::move(tool), m_timeouts.cliSeconds, token);
    if (rendered.isEmpty())
        co_return AssistantReply::finalAnswer(answer.trimmed());
    co_return parseCLIToolReply(answer);
}

QCoro::Task<QString> LLMCorrectionService::agentChat(AgentRequest request, Config config, ExecuteTool execute,
                                                     TurnReplacement replacement, ActivityReport onActivity,
                                                     CancellationToken token) const
{
    QList<ChatMessage> messages{textMessage(u"system"_s, agentSystemPrompt(request))};
    for (const auto &[role, content] : std::as_const(request.history))
        messages.append(textMessage(role, content));
    messages.append(textMessage(u"user"_s, request.question));
    const int limit = std::max(1, request.turnLimit);
    const QString noTools = u"[]"_s;

    int turn = 1;
    bool checked = false;
    std::optional<QString> preCheckAnswer;
    bool toolsAfterCheck = false;
    bool finalFromCheck = false;
    while (true) {
        AssistantReply reply;
        if (replacement) {
            QList<ChatMessage> sent = messages;
            reply = co_await replacement(std::move(sent));
        } else {
            reply = co_await toolTurn(messages, request.toolsJSON, config, token);
        }

        if (const auto *answer = std::get_if<AssistantReply::Final>(&reply.value)) {
            if (looksLikeToolMarkup(answer->text))
                throw LLMError::toolMarkupLeak();
            const QString text = answer->text.trimmed();
            if (request.selfCheck && !checked) {
                messages.append(textMessage(u"assistant"_s, text));
                messages.append(textMessage(u"user"_s, DefaultPrompts::agentSelfCheck()));
                preCheckAnswer = text;
                checked = true;
                if (turn == limit) {
                    finalFromCheck = true;
                    break;
                }
                ++turn;
                continue;
            }
            if (request.selfCheck)
                co_return toolsAfterCheck ? text : preCheckAnswer.value_or(text);
            co_return text;
        }

        const QList<ToolCall> calls = std::get<AssistantReply::ToolCalls>(reply.value).calls;
        ChatMessage asked;
        asked.role = u"assistant"_s;
        asked.toolCalls = calls;
        messages.append(asked);
        for (const ToolCall &call : calls) {
            if (onActivity)
                onActivity(call.name, call.arguments);
            QString name = call.name;
            QString arguments = call.arguments;
            const QString result = co_await execute(std::move(name), std::move(arguments));
            ChatMessage answered = textMessage(u"tool"_s, result);
            answered.toolCallID = call.id;
            messages.append(answered);
        }
        if (checked)
            toolsAfterCheck = true;
        if (turn == limit)
            break;
        ++turn;
    }

    // The last turn offers no tools.
    AssistantReply reply;
    if (replacement) {
        QList<ChatMessage> sent = messages;
        reply = co_await replacement(std::move(sent));
    } else {
        reply = co_await toolTurn(messages, noTools, config, token);
    }
    const auto *answer = std::get_if<AssistantReply::Final>(&reply.value);
    if (!answer)
        throw LLMError::badResponse();
    if (looksLikeToolMarkup(answer->text))
        throw LLMError::toolMarkupLeak();
    if (!finalFromCheck || !preCheckAnswer || toolsAfterCheck)
        co_return answer->text.trimmed();
    co_return *preCheckAnswer;
}

} // namespace sayloom

#pragma once

// The language model as the assistant view model's tests meet it: the loopback chat-completions
// server, each request sorted by the call that sent it (tool turn, meeting selection, streamed
// or whole answer, follow-ups, day digest) and answered by the test's script for that call. The
// real model cannot run here; this server speaks the client's protocol and records what it got.

#include "../llm/ChatCompletionServer.h"

#include "llm/DefaultPrompts.h"
#include "llm/LLMCorrectionService.h"
#include "settings/AppSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <deque>
#include <functional>
#include <map>

namespace sayloom::testing {

class AssistantModelPeer {
public:
    enum class Kind { agent, selection, stream, answer, followUps, digest };
    using Exchange = ChatCompletionServer::ExchangePointer;
    using Script = std::function<void(Exchange)>;

    AssistantModelPeer()
    {
        m_server.setHandler([this](Exchange exchange) {
            const Kind kind = kindOf(exchange->request);
            m_seen.append({kind, exchange->request});
            auto queued = m_queues.find(kind);
            if (queued != m_queues.end() && !queued->second.empty()) {
                Script next = queued->second.front();
                queued->second.pop_front();
                next(exchange);
                return;
            }
            const auto script = m_scripts.find(kind);
            if (script != m_scripts.end())
                script->second(exchange);
            else if (kind == Kind::followUps)
                exchange->respond(200, ChatCompletionServer::completion(
                                           QStringLiteral("{\"questions\":[\"Что дальше?\",\"Кто отвечает?\"]}")));
            else
                exchange->respond(500, "{\"error\":{\"message\":\"no script\"}}");
        });
    }

    // Points the application's settings at this server.
    void configure(SettingsStore &settings) const
    {
        settings.setBool(AppSettings::llmEnabledKey, true);
        settings.setString(AppSettings::llmBaseURLKey, m_server.url().toString());
        settings.setString(AppSettings::llmModelKey, QStringLiteral("test-model"));
    }

    // Every request of the kind runs the script (after the queued ones).
    void script(Kind kind, Script script) { m_scripts[kind] = std::move(script); }
    // The next request of the kind runs this script once.
    void queue(Kind kind, Script script) { m_queues[kind].push_back(std::move(script)); }
    void queueReply(Kind kind, const QByteArray &body) { queue(kind, [body](Exchange e) { e->respond(200, body); }); }
    void queueText(Kind kind, const QString &content) { queueReply(kind, ChatCompletionServer::completion(content)); }
    void queueToolCall(const QString &name, const QJsonObject &arguments)
    {
        const QJsonObject call{{QStringLiteral("id"), QStringLiteral("call-%1").arg(m_calls++)},
                               {QStringLiteral("type"), QStringLiteral("function")},
                               {QStringLiteral("function"),
                                QJsonObject{{QStringLiteral("name"), name},
                                            {QStringLiteral("arguments"),
                                             QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))}}}};
        queueReply(Kind::agent, ChatCompletionServer::toolCallsCompletion(QJsonArray{call}));
    }
    // A streamed answer in the given pieces.
    static Script streamed(QStringList pieces)
    {
        return [pieces](Exchange exchange) {
            exchange->beginStream();
            for (const QString &piece : pieces)
                exchange->send(ChatCompletionServer::delta(piece));
            exchange->send("data: [DONE]\n\n");
            exchange->finish();
        };
    }
    static Script failing(int status = 400)
    {
        return [status](Exchange exchange) { exchange->respond(status, "{\"error\":{\"message\":\"отказ\"}}"); };
    }
    static QByteArray selection(const QList<QUuid> &ids)
    {
        QJsonArray list;
        for (const QUuid &id : ids)
            list.append(id.toString(QUuid::WithoutBraces).toUpper());
        return ChatCompletionServer::completion(
            QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("ids"), list}}).toJson(QJsonDocument::Compact)));
    }

    QList<Kind> kinds() const
    {
        QList<Kind> found;
        for (const auto &[kind, request] : m_seen)
            found.append(kind);
        return found;
    }
    QList<ChatCompletionServer::Request> requests(Kind kind) const
    {
        QList<ChatCompletionServer::Request> found;
        for (const auto &[seenKind, request] : m_seen) {
            if (seenKind == kind)
                found.append(request);
        }
        return found;
    }
    qsizetype count(Kind kind) const { return requests(kind).size(); }

private:
    static Kind kindOf(const ChatCompletionServer::Request &request)
    {
        const QJsonObject body = request.json();
        const QString system = request.messageContent(0);
        if (system.startsWith(DefaultPrompts::meetingSelection()))
            return Kind::selection;
        if (system.startsWith(DefaultPrompts::followUps()))
            return Kind::followUps;
        if (system.startsWith(DefaultPrompts::dayDigest()))
            return Kind::digest;
        if (system.startsWith(DefaultPrompts::agentSystem()))
            return Kind::agent;
        return body.value(QStringLiteral("stream")).toBool() ? Kind::stream : Kind::answer;
    }

    ChatCompletionServer m_server;
    std::map<Kind, Script> m_scripts;
    std::map<Kind, std::deque<Script>> m_queues;
    QList<std::pair<Kind, ChatCompletionServer::Request>> m_seen;
    int m_calls = 0;
};

} // namespace sayloom::testing

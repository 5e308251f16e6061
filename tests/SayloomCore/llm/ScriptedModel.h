#pragma once

// A language-model peer for the passes' tests: the loopback chat-completions server, with each
// request sorted by the kind of pass that sent it (by its system prompt) and answered by the
// test's script for that kind. A script may act on the store before it answers (the user edits,
// renames or deletes while the model thinks) or hold the answer back. The real model cannot run
// here; this server speaks the client's protocol.

#include "ChatCompletionServer.h"

#include "llm/DefaultPrompts.h"
#include "llm/LLMCorrectionService.h"
#include "llm/NameCuePrompt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <map>

namespace sayloom::testing {

class ScriptedModel {
public:
    enum class Kind { correction, summary, title, scenario, names, other };
    using Exchange = ChatCompletionServer::ExchangePointer;
    using Script = std::function<void(Exchange)>;

    static inline const QString summaryPrompt = QStringLiteral("Составь саммари встречи.");
    static inline const QString titlePrompt = QStringLiteral("Придумай название встречи.");

    ScriptedModel()
    {
        m_server.setHandler([this](Exchange exchange) {
            const Kind kind = kindOf(exchange->request);
            m_kinds.append(kind);
            const auto script = m_scripts.find(kind);
            if (script != m_scripts.end() && script->second)
                script->second(exchange);
            else if (kind == Kind::correction)
                exchange->respond(200, ChatCompletionServer::completion(correctedReply(exchange->request, QStringLiteral("."))));
            else
                exchange->respond(500, "{\"error\":{\"message\":\"no script\"}}");
        });
    }

    // A configuration that reaches this server, with the given steps on.
    LLMCorrectionService::Config config(bool correctText, bool summarize, bool suggestTitle) const
    {
        LLMCorrectionService::Config config;
        config.baseURL = m_server.url();
        config.model = QStringLiteral("test-model");
        config.correctText = correctText;
        config.summarize = summarize;
        config.suggestTitle = suggestTitle;
        config.summaryPrompt = summaryPrompt;
        config.titlePrompt = titlePrompt;
        return config;
    }

    void script(Kind kind, Script script) { m_scripts[kind] = std::move(script); }
    // Answers every request of the kind with this content.
    void answer(Kind kind, const QString &content)
    {
        script(kind, [content](Exchange exchange) { exchange->respond(200, ChatCompletionServer::completion(content)); });
    }
    // Runs `before` on the first request of the kind, then answers with the content.
    void answerAfter(Kind kind, const QString &content, std::function<void()> before)
    {
        script(kind, [content, before](Exchange exchange) {
            if (before)
                before();
            exchange->respond(200, ChatCompletionServer::completion(content));
        });
    }
    // Fails every request of the kind with a server error.
    void fail(Kind kind, int status = 400)
    {
        script(kind, [status](Exchange exchange) {
            exchange->respond(status, "{\"error\":{\"message\":\"модель недоступна\"}}");
        });
    }

    const QList<Kind> &kinds() const { return m_kinds; }
    int count(Kind kind) const { return int(m_kinds.count(kind)); }
    const QList<ChatCompletionServer::Request> &requests() const { return m_server.requests(); }
    ChatCompletionServer &server() { return m_server; }

    // The correction reply that appends `ending` to every line of the batch.
    static QString correctedReply(const ChatCompletionServer::Request &request, const QString &ending)
    {
        const QString user = request.messageContent(1);
        const QJsonArray lines = QJsonDocument::fromJson(user.mid(user.indexOf(u'\n') + 1).toUtf8()).array();
        QJsonArray out;
        for (const QJsonValue &line : lines) {
            const QJsonObject object = line.toObject();
            out.append(QJsonObject{{QStringLiteral("i"), object.value(QStringLiteral("i"))},
                                   {QStringLiteral("text"), QString(object.value(QStringLiteral("text")).toString() + ending)}});
        }
        return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("lines"), out}}).toJson(QJsonDocument::Compact));
    }

    static Kind kindOf(const ChatCompletionServer::Request &request)
    {
        const QString system = request.messageContent(0);
        if (system == DefaultPrompts::correction(false) || system == DefaultPrompts::correction(true))
            return Kind::correction;
        if (system == summaryPrompt)
            return Kind::summary;
        if (system == titlePrompt)
            return Kind::title;
        if (system == NameCuePrompt::system())
            return Kind::names;
        if (system.startsWith(QStringLiteral("Сценарий:")))
            return Kind::scenario;
        return Kind::other;
    }

private:
    ChatCompletionServer m_server;
    std::map<Kind, Script> m_scripts;
    QList<Kind> m_kinds;
};

} // namespace sayloom::testing

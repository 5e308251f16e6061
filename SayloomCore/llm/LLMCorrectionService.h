#pragma once

#include "foundation/Cancellation.h"
#include "foundation/Error.h"
#include "llm/CommandLineTool.h"
#include "llm/DefaultPrompts.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace sayloom {

// The client of the language model. Every pass of the application talks to a model through it:
// over HTTP to an OpenAI-compatible chat-completions endpoint, or through a local command-line
// chat tool (CLIChatRunner). The client holds no state: each operation receives the configuration
// that says where the call goes, runs on the caller's thread (its waits never block the event
// loop) and stops when the caller's token is cancelled.
class LLMCorrectionService {
public:
    // One message of a plain conversation: the keys "role" and "content".
    using Message = QHash<QString, QString>;
    using Messages = QList<Message>;
    // Receives the answer accumulated so far; awaited before more is read.
    using PartialText = std::function<QCoro::Task<>(QString)>;

    // Where the calls go: HTTP requests to the configured endpoint, or a local command-line chat
    // tool started as a child process.
    struct Backend {
        struct HttpAPI {
            bool operator==(const HttpAPI &) const = default;
        };
        std::variant<HttpAPI, CLISpec> value;

        static Backend httpAPI() { return Backend{HttpAPI{}}; }
        static Backend cli(CLISpec spec) { return Backend{std::move(spec)}; }
        bool isCLI() const { return std::holds_alternative<CLISpec>(value); }
        const CLISpec *cliSpec() const { return std::get_if<CLISpec>(&value); }
        bool operator==(const Backend &) const = default;
    };

    // Why no configuration could be built, or a request was refused before it was sent.
    class ConfigurationError : public Error {
    public:
        using Error::Error;
        // The key would travel unencrypted to a computer other than this one.
        static ConfigurationError insecureKeyTransport(const QString &host);
    };

    struct Config {
        QUrl baseURL;                  // the endpoint; "cli://local" (never contacted) for a tool
        std::optional<QString> apiKey; // none: no authorisation header
        QString model;
        Backend backend = Backend::httpAPI();
        bool correctText = true;
        bool removeFillers = false;
        bool summarize = false;
        bool suggestTitle = false;
        QString summaryPrompt = DefaultPrompts::summary();
        QString titlePrompt = DefaultPrompts::title();

        bool operator==(const Config &) const = default;

        // The key when one is set and not empty.
        std::optional<QString> bearerKey() const;
        // Throws ConfigurationError::insecureKeyTransport when a key would be sent over plain
        // http to a host other than this computer's loopback. Every request checks it, also for
        // configurations that were not built from the settings.
        void requireSafeKeyTransport() const;

        // The configuration from the settings, or none when the language model is switched off or
        // not completely set up, or when the configuration is refused (see fromSettingsChecked;
        // the refusal is logged). Reads the settings and the key afresh.
        static std::optional<Config> fromSettings();
        // The same, but a refusal throws ConfigurationError with the notice to show: a key is
        // never sent over plain http to a host other than this computer's loopback.
        static std::optional<Config> fromSettingsChecked();
    };

    // The error of every operation; its message is the description the user sees.
    class LLMError : public Error {
    public:
        enum class Case { network, server, cli, badResponse, toolMarkupLeak };

        static LLMError network(const QString &message);
        static LLMError server(int status, const QString &body);
        static LLMError cli(const QString &message);
        static LLMError badResponse();
        static LLMError toolMarkupLeak();

        Case kind() const { return m_case; }
        int status() const { return m_status; }               // server only
        const QString &body() const { return m_body; }        // server only: carried, never shown
        const QString &detail() const { return m_detail; }    // network and cli: the raw message

        // The user text of a failed HTTP status (status table, provider message masked).
        static QString serverMessage(int status, const QString &body);
        // The provider's own error message inside a response body, if any.
        static std::optional<QString> providerMessage(const QString &body);
        // Bearer tokens and provider secret keys masked.
        static QString redactSecrets(const QString &text);

    private:
        LLMError(Case kind, QString description, int status, QString body, QString detail);

        Case m_case;
        int m_status = 0;
        QString m_body;
        QString m_detail;
    };

    struct ToolCall {
        QString id;
        QString name;
        QString arguments;   // the JSON text of the arguments as the model gave it
        bool operator==(const ToolCall &) const = default;
    };

    // One message of the tool-calling conversation.
    struct ChatMessage {
        QString role;
        std::optional<QString> content;
        std::optional<QString> toolCallID;         // the call that a "tool" message answers
        std::optional<QList<ToolCall>> toolCalls;  // the calls that an assistant message made
        bool operator==(const ChatMessage &) const = default;
    };

    // Either the calls the model asked for, or its answer.
    struct AssistantReply {
        struct ToolCalls {
            QList<ToolCall> calls;
            bool operator==(const ToolCalls &) const = default;
        };
        struct Final {
            QString text;
            bool operator==(const Final &) const = default;
        };
        std::variant<ToolCalls, Final> value;
        bool operator==(const AssistantReply &) const = default;

        static AssistantReply toolCalls(QList<ToolCall> calls) { return {ToolCalls{std::move(calls)}}; }
        static AssistantReply finalAnswer(QString text) { return {Final{std::move(text)}}; }
    };

    struct CorrectionResult {
        QStringList texts;   // one per input line
        QStringList log;
        bool operator==(const CorrectionResult &) const = default;
    };

    // What one line of a server-sent event stream means.
    struct StreamEvent {
        enum class Kind { delta, done, ignore };
        Kind kind = Kind::ignore;
        QString text;   // delta only
        bool operator==(const StreamEvent &) const = default;
    };

    // One input line of the transcript correction.
    struct CorrectionLine {
        QString speaker;
        QString text;
    };
    // A half-open range of input positions.
    using Batch = std::pair<qsizetype, qsizetype>;

    // A role and a content of an earlier chat turn.
    using HistoryTurn = std::pair<QString, QString>;

    // Runs one tool of the assistant: name and JSON arguments in, the JSON result text out.
    using ExecuteTool = std::function<QCoro::Task<QString>(QString name, QString arguments)>;
    // Takes the place of the model for every turn of `agentChat` (used by callers that script it).
    using TurnReplacement = std::function<QCoro::Task<AssistantReply>(QList<ChatMessage>)>;
    // Told about each tool run of `agentChat`.
    using ActivityReport = std::function<void(const QString &name, const QString &arguments)>;

    // Time limits. Callers use the defaults; tests shorten them.
    struct Timeouts {
        std::chrono::milliseconds request{180000};      // no data for this long: the request fails
        std::chrono::milliseconds modelList{20000};     // the connection test's model list
        double cliSeconds = 180;                        // one run of a command-line tool
        double cliTestSeconds = 60;                     // the connection test's run
        std::chrono::milliseconds retryDelayUnit{1000}; // waits of 1 and 2 units between attempts
    };

    static constexpr int maxBatchLines = 60;
    static constexpr int maxBatchCharacters = 4000;

    LLMCorrectionService() = default;
    explicit LLMCorrectionService(Timeouts timeouts) : m_timeouts(timeouts) {}

    // ---- requests (plain and JSON mode) ----
    QCoro::Task<QString> chat(Messages messages, Config config, bool jsonMode, CancellationToken token = {}) const;
    // JSON-object mode, repeated once without it after a server error; the flag tells whether that
    // happened.
    QCoro::Task<std::pair<QString, bool>> chatJSON(Messages messages, Config config, CancellationToken token = {}) const;
    QCoro::Task<QString> completeJSON(QString system, QString user, Config config, CancellationToken token = {}) const;

    // ---- streaming ----
    QCoro::Task<QString> stream(Messages messages, Config config, PartialText onPartial, CancellationToken token = {}) const;
    static StreamEvent parseStreamLine(QStringView line);

    // ---- transcript correction ----
    QCoro::Task<CorrectionResult> correct(QList<CorrectionLine> lines, Config config,
                                          std::function<void(double)> progress = {},
                                          CancellationToken token = {}) const;
    static QList<Batch> planBatches(const QList<CorrectionLine> &lines);
    QCoro::Task<std::pair<QStringList, QStringList>> correctBatch(QList<CorrectionLine> lines, Config config,
                                                                  int batchIndex, int batchCount, qsizetype firstLine,
                                                                  qsizetype lastLine, CancellationToken token = {}) const;
    // Reads a correction reply against the batch's raw lines. A "" text is taken only when a
    // neighbouring line of the same speaker grew; otherwise the line keeps its raw text.
    static QStringList parseCorrection(const QString &reply, const QList<CorrectionLine> &lines);
    static QString batchLabel(int number, int count, qsizetype firstLine, qsizetype lastLine);

    // ---- single-request passes ----
    QCoro::Task<QString> suggestTitle(QString transcript, std::optional<QString> context, Config config,
                                      CancellationToken token = {}) const;
    QCoro::Task<QString> summarize(QString transcript, std::optional<QString> context, Config config,
                                   CancellationToken token = {}) const;
    QCoro::Task<QString> runMeetingPrompt(QString prompt, QString transcript, std::optional<QString> context,
                                          Config config, CancellationToken token = {}) const;
    QCoro::Task<QString> runPersonScenario(QString prompt, QString name, QString materials, Config config,
                                           CancellationToken token = {}) const;
    QCoro::Task<QString> runProjectScenario(QString prompt, QString name, QString meetings,
                                            std::optional<QString> description, Config config,
                                            CancellationToken token = {}) const;
    QCoro::Task<QString> personPortrait(QString name, QString lines, std::optional<QString> known, Config config,
                                        CancellationToken token = {}) const;
    QCoro::Task<QString> projectSummary(QString name, QString meetings, std::optional<QString> description,
                                        Config config, CancellationToken token = {}) const;
    QCoro::Task<QString> dayDigest(QString meetings, std::optional<QString> ownerNote, std::optional<QString> styleNote,
                                   Config config, CancellationToken token = {}) const;
    static QString cleanTitle(const QString &reply);

    // ---- assistant answers ----
    struct AnswerNotes {
        std::optional<QString> context;
        std::optional<QString> owner;
        std::optional<QString> style;
        std::optional<QString> help;
    };
    QCoro::Task<QList<QUuid>> selectMeetings(QString question, QString meetingIndex, QString now,
                                             std::optional<QString> contextNote, std::optional<QString> ownerNote,
                                             Config config, CancellationToken token = {}) const;
    QCoro::Task<QStringList> followUps(QString question, QString answer, std::optional<QString> contextNote,
                                       Config config, CancellationToken token = {}) const;
    QCoro::Task<QString> answer(QString question, QString context, QList<HistoryTurn> history, QString now,
                                AnswerNotes notes, Config config, CancellationToken token = {}) const;
    QCoro::Task<QString> streamAnswer(QString question, QString context, QList<HistoryTurn> history, QString now,
                                      AnswerNotes notes, Config config, PartialText onPartial,
                                      CancellationToken token = {}) const;
    static Messages answerMessages(const QString &question, const QString &context, const QList<HistoryTurn> &history,
                                   const QString &now, const AnswerNotes &notes);
    static QStringList parseFollowUps(const QString &reply);
    static QList<QUuid> parseSelection(const QString &reply);

    // ---- agentic tool chat ----
    struct AgentRequest {
        QString question;
        QList<HistoryTurn> history;
        QString now;
        std::optional<QString> contextNote;
        std::optional<QString> ownerNote;
        std::optional<QString> styleNote;
        QString toolsJSON = QStringLiteral("[]");
        int turnLimit = 8;
        bool selfCheck = true;
    };
    QCoro::Task<QString> agentChat(AgentRequest request, Config config, ExecuteTool execute,
                                   TurnReplacement replacement = {}, ActivityReport onActivity = {},
                                   CancellationToken token = {}) const;
    QCoro::Task<AssistantReply> toolTurn(QList<ChatMessage> messages, QString toolsJSON, Config config,
                                         CancellationToken token = {}) const;
    QCoro::Task<AssistantReply> cliToolTurn(QList<ChatMessage> messages, QString toolsJSON, Config config,
                                            CancellationToken token = {}) const;
    static QString agentSystemPrompt(const AgentRequest &request);
    static bool looksLikeToolMarkup(const QString &text);
    static QJsonObject encodeToolTurnMessage(const ChatMessage &message);
    static AssistantReply parseAssistantMessage(const QJsonObject &message);
    static std::optional<ToolCall> parseToolCall(const QJsonValue &entry);
    static QString renderToolsAsText(const QString &toolsJSON);
    static QString flattenForCLI(const QList<ChatMessage> &messages);
    static std::optional<QString> extractJSONObject(const QString &text);
    static AssistantReply parseCLIToolReply(const QString &reply);

    // ---- connection test ----
    QCoro::Task<QString> testConnection(Config config, CancellationToken token = {}) const;

    // ---- shared request building ----
    // The base URL itself when its path ends with "chat/completions", else the base URL with that
    // path component appended.
    static QUrl completionsURL(const QUrl &base);
    // The model list of the connection test: "models" below the base, with a trailing
    // "chat/completions" dropped first; a base ending in "/models" is used unchanged.
    static QUrl modelsURL(const QUrl &base);
    // The JSON body of a plain completion request.
    static QJsonObject completionBody(const Messages &messages, const QString &model, bool jsonMode, bool stream);

    const Timeouts &timeouts() const { return m_timeouts; }

private:
    QNetworkRequest completionRequest(const Config &config) const;

    Timeouts m_timeouts = Timeouts();
};

} // namespace sayloom

#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace sayloom {

// The computer assistant's chats as the phone reads them. Wire readers (`fromJSON`) never fail;
// the storage form (`toJson`, `fromStoredJson`) keys every field by its name.

// One chat in the chat list.
struct ChatBrief {
    QString id;
    QString title;
    QString scope;   // "", "meeting:<id>", "person:<id>", "project:<id>", "day:YYYY-MM-DD"
    double updatedAt = 0;
    std::optional<QString> preview;
    std::optional<QString> lastQuestion;
    bool running = false;
    std::optional<QString> stage;
    bool failed = false;

    bool isDay() const { return scope.startsWith(u"day:"); }

    static ChatBrief fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<ChatBrief> fromStoredJson(const QJsonObject &object);
    bool operator==(const ChatBrief &) const = default;
};

// A meeting an answer drew on.
struct ChatSource {
    QString meetingID;
    QString title;
    std::optional<double> date;

    static ChatSource fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<ChatSource> fromStoredJson(const QJsonObject &object);
    bool operator==(const ChatSource &) const = default;
};

// One question or answer. On the wire the sender is "role" and `source`, `digest` sit in a nested
// "signature" object; stored, every field has its own key.
struct AssistantTurn {
    QString id;
    bool isUser = false;
    QString text;
    double createdAt = 0;
    QList<ChatSource> sources;
    QList<QString> followUps;
    std::optional<QString> source;
    bool digest = false;

    static AssistantTurn fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<AssistantTurn> fromStoredJson(const QJsonObject &object);
    bool operator==(const AssistantTurn &) const = default;
};

// The state of an answer being prepared.
struct ChatProgress {
    std::optional<QString> stage;
    std::optional<QString> streaming;

    static ChatProgress fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<ChatProgress> fromStoredJson(const QJsonObject &object);
    bool operator==(const ChatProgress &) const = default;
};

// The digest state of a day chat.
struct ChatDay {
    qint64 meetingCount = 0;
    bool hasDigest = false;
    bool stale = false;

    static ChatDay fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<ChatDay> fromStoredJson(const QJsonObject &object);
    bool operator==(const ChatDay &) const = default;
};

// One chat with all its messages.
struct ChatDetail {
    QString id;
    QString title;
    QString scope;
    QList<AssistantTurn> turns;
    std::optional<ChatProgress> running;
    std::optional<QString> lastError;
    std::optional<ChatDay> day;

    bool isDay() const { return scope.startsWith(u"day:"); }
    // No answer is running and the last message is a question.
    bool unanswered() const { return !running && !turns.isEmpty() && turns.last().isUser; }

    static ChatDetail fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<ChatDetail> fromStoredJson(const QJsonObject &object);
    bool operator==(const ChatDetail &) const = default;
};

// An event the computer pushes while an answer is prepared.
struct AssistantEvent {
    struct Done {
        QString conversationID;
        std::optional<QString> error;
        bool operator==(const Done &) const = default;
    };
    struct Settled {
        QString conversationID;
        bool operator==(const Settled &) const = default;
    };
    struct Progress {
        QString conversationID;
        ChatProgress progress;
        bool operator==(const Progress &) const = default;
    };
    std::variant<Done, Settled, Progress> value;

    // Nothing when "conversationID" is missing or not a text; "event" is not looked at.
    static std::optional<AssistantEvent> fromJSON(const QJsonObject &object);
    bool operator==(const AssistantEvent &) const = default;
};

} // namespace sayloom

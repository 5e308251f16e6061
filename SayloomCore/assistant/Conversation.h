#pragma once

#include "store/Record.h"

#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>
#include <variant>

namespace sayloom {

class ChatTurn;

// One stored assistant chat: free (about the whole archive) or bound to a person, a meeting, a
// project or a calendar day. The binding is the text key in `scopeRaw`; callers find the chat of
// a scope by comparing `scopeRaw` with `Conversation::scopeKey` of that scope.
class Conversation : public Record {
public:
    enum Property { Id, Title, CreatedAt, UpdatedAt, Turns, ScopeRaw, ScopeTitle };
    static const EntitySchema &schemaMetadata();

    // What a chat is about. Equal when case and payload are equal.
    struct Scope {
        struct All {
            bool operator==(const All &) const = default;
        };
        struct Person {
            QUuid id;
            bool operator==(const Person &) const = default;
        };
        struct Meeting {
            QUuid id;
            bool operator==(const Meeting &) const = default;
        };
        struct Project {
            QUuid id;
            bool operator==(const Project &) const = default;
        };
        struct Day {
            Date start;   // the start of the day
            bool operator==(const Day &) const = default;
        };
        std::variant<All, Person, Meeting, Project, Day> value;

        bool operator==(const Scope &) const = default;

        static Scope all() { return Scope{All{}}; }
        static Scope person(const QUuid &id) { return Scope{Person{id}}; }
        static Scope meeting(const QUuid &id) { return Scope{Meeting{id}}; }
        static Scope project(const QUuid &id) { return Scope{Project{id}}; }
        // The day of `instant` in `zone`, as the start of that day.
        static Scope forDay(Date instant, const QTimeZone &zone = QTimeZone::systemTimeZone());
    };

    static inline const QString defaultTitle = QStringLiteral("Новый чат");

    // "", "person:<ID>", "meeting:<ID>", "project:<ID>" (upper-case UUID) or "day:yyyy-MM-dd" (the
    // local calendar day).
    static QString scopeKey(const Scope &scope);
    // The inverse of `scopeKey`; anything unreadable is `all`.
    static Scope parseScopeKey(const QString &key);

    Conversation(QUuid id = QUuid::createUuid(), QString title = defaultTitle, Date createdAt = Date::now(),
                 Date updatedAt = Date::now());
    // A chat bound to `scope`, titled "Новый чат" and created now.
    Conversation(const Scope &scope, QString scopeTitle);
    explicit Conversation(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}

    QUuid id() const { return get<QUuid>(Id); }
    void setId(const QUuid &value) { set(Id, value); }
    QString title() const { return get<QString>(Title); }
    void setTitle(const QString &value) { set(Title, value); }
    Date createdAt() const { return get<Date>(CreatedAt); }
    void setCreatedAt(Date value) { set(CreatedAt, value); }
    Date updatedAt() const { return get<Date>(UpdatedAt); }
    void setUpdatedAt(Date value) { set(UpdatedAt, value); }
    QList<ChatTurn> turns() const;
    void setTurns(const QList<ChatTurn> &value);
    QString scopeRaw() const { return get<QString>(ScopeRaw); }
    void setScopeRaw(const QString &value) { set(ScopeRaw, value); }
    QString scopeTitle() const { return get<QString>(ScopeTitle); }
    void setScopeTitle(const QString &value) { set(ScopeTitle, value); }

    Scope scope() const { return parseScopeKey(scopeRaw()); }
    // The turns by `createdAt`, oldest first (equal times keep the relationship's order).
    QList<ChatTurn> orderedTurns() const;
    // Marks the chat changed now; the first question (while the title is "Новый чат" or empty)
    // becomes the title, cut to 60 user-perceived characters. The caller saves.
    void touch(const std::optional<QString> &question = std::nullopt);
};

size_t qHash(const Conversation::Scope &scope, size_t seed = 0);

} // namespace sayloom

#pragma once

#include "assistant/Conversation.h"
#include "store/Record.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace sayloom {

// A meeting cited by an answer.
struct SourceRef {
    QUuid meetingID;
    QString title;
    std::optional<Date> date;
    bool operator==(const SourceRef &) const = default;
};

// How an answer was produced.
struct ChatProvenance {
    QString backend;   // "api", "claudeCode" or "codex"
    QString model;
    bool agentic = false;
    std::optional<bool> digest;
    std::optional<QString> digestSignature;

    bool operator==(const ChatProvenance &) const = default;

    QString backendLabel() const;   // "Claude CLI", "Codex CLI", "API", else "CLI"
    QString backendIcon() const;    // "cloud" for the API, else "terminal"
    bool isCLI() const;
    QString modeLabel() const;      // "поиск по архиву" / "по подобранным встречам"
    QString modeIcon() const;       // "magnifyingglass" / "list.bullet"
};

// One question ("user") or answer ("assistant") of a chat. Its sources, follow-up suggestions
// and provenance are kept as JSON blobs and read through typed views; an unreadable blob reads as
// empty (or no provenance) and stays stored until the view is written again.
class ChatTurn : public Record {
public:
    enum Property { Id, Role, Text, CreatedAt, SourcesBlob, FollowUpsBlob, ProvenanceBlob, ConversationRef };
    static const EntitySchema &schemaMetadata();

    ChatTurn(QUuid id, QString role, QString text, Date createdAt = Date::now(),
             std::optional<QByteArray> sourcesBlob = std::nullopt);
    ChatTurn(QString role, QString text) : ChatTurn(QUuid::createUuid(), std::move(role), std::move(text)) {}
    explicit ChatTurn(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}

    QUuid id() const { return get<QUuid>(Id); }
    void setId(const QUuid &value) { set(Id, value); }
    QString role() const { return get<QString>(Role); }
    void setRole(const QString &value) { set(Role, value); }
    QString text() const { return get<QString>(Text); }
    void setText(const QString &value) { set(Text, value); }
    Date createdAt() const { return get<Date>(CreatedAt); }
    void setCreatedAt(Date value) { set(CreatedAt, value); }
    std::optional<QByteArray> sourcesBlob() const { return get<std::optional<QByteArray>>(SourcesBlob); }
    void setSourcesBlob(const std::optional<QByteArray> &value) { set(SourcesBlob, value); }
    std::optional<QByteArray> followUpsBlob() const { return get<std::optional<QByteArray>>(FollowUpsBlob); }
    void setFollowUpsBlob(const std::optional<QByteArray> &value) { set(FollowUpsBlob, value); }
    std::optional<QByteArray> provenanceBlob() const { return get<std::optional<QByteArray>>(ProvenanceBlob); }
    void setProvenanceBlob(const std::optional<QByteArray> &value) { set(ProvenanceBlob, value); }
    std::optional<Conversation> conversation() const { return getToOne<Conversation>(ConversationRef); }
    void setConversation(const std::optional<Conversation> &value) { Record::setToOne(ConversationRef, value); }

    static inline const QString userRole = QStringLiteral("user");
    static inline const QString assistantRole = QStringLiteral("assistant");
    bool isUser() const { return role() == userRole; }

    QList<SourceRef> sources() const;
    void setSources(const QList<SourceRef> &sources);
    QStringList followUps() const;
    void setFollowUps(const QStringList &followUps);
    std::optional<ChatProvenance> provenance() const;
    void setProvenance(const std::optional<ChatProvenance> &provenance);

    // The conversions of `sources`, without a turn: none for an empty list or a failed encoding;
    // an absent or unreadable blob reads as the empty list.
    static QList<SourceRef> decodeSources(const std::optional<QByteArray> &blob);
    static std::optional<QByteArray> encodeSources(const QList<SourceRef> &sources);
};

} // namespace sayloom

#pragma once

#include "relay/RelayEntry.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

// What a paired phone learns about the computer. Wire readers (`fromJSON`) are lenient and use the
// wire keys; the storage form (`toJson`, `fromStoredJson`) is strict and keyed by field names.

// The computer's account of one phone recording sent for import.
struct UploadState {
    QString id;                       // wire "uploadID"
    QString state;                    // "receiving", "queued", "importing", "done", "failed"
    qint64 received = 0;
    qint64 size = 0;
    std::optional<QString> meetingID;
    std::optional<QString> problem;
    std::optional<QString> problemCode;   // "failed", "cancelled", "no_speech"

    bool isDone() const { return state == u"done" && meetingID.has_value(); }
    bool isFailed() const { return state == u"failed"; }

    static UploadState fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<UploadState> fromStoredJson(const QJsonObject &object);
    bool operator==(const UploadState &) const = default;
};

// The computer's answer to "hello".
struct Hello {
    qint64 protocolVersion = 0;       // wire "protocol"
    QString macName = QStringLiteral("Компьютер");   // when the computer sent no name
    QList<QString> features;
    QList<QString> addresses;
    std::optional<qint64> port;
    bool viaRelay = false;
    std::optional<QString> localUserID;
    std::optional<bool> llmConfigured;   // wire "llm" → "configured"

    static Hello fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<Hello> fromStoredJson(const QJsonObject &object);
    bool operator==(const Hello &) const = default;
};

// How a phone reaches the computer through relay servers.
struct RelayAccess {
    QString ticket;     // Base64URL of a 16-byte relay ticket
    QString relayKey;   // Base64URL of the computer's 32-byte Ed25519 relay public key
    qint64 alg = 1;
    QList<RelayEntry> relays;

    // The ticket's bytes; empty when it does not decode.
    QByteArray ticketData() const;
    // The computer's identifier at the named relay; nothing when the relay key is not 32 bytes.
    std::optional<QByteArray> relayID(const QString &relayName) const;

    static RelayAccess fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<RelayAccess> fromStoredJson(const QJsonObject &object);
    bool operator==(const RelayAccess &) const = default;
};

// The phone's record of one paired computer (storage form only).
struct MacRecord {
    QString fingerprint;   // Base64URL of the pinned key fingerprint
    QString name;
    QList<QString> addresses;
    qint64 port = 0;
    std::optional<RelayAccess> relay;

    QJsonObject toJson() const;
    static std::optional<MacRecord> fromStoredJson(const QJsonObject &object);
    bool operator==(const MacRecord &) const = default;
};

} // namespace sayloom

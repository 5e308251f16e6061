#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

// One relay server: its name, the hosts it answers under, its TCP port and the fingerprints of the
// keys it may present. One-line text form: name@host,host:port#pin,pin
struct RelayEntry {
    QString name;
    QList<QString> hosts;   // host names or IP literals (IPv6 without brackets), in dialling order
    int port = 0;
    QList<QString> pins;    // Base64URL of 32-byte key fingerprints

    // The pins that decode to 32 bytes, in order; the rest are dropped.
    QList<QByteArray> pinData() const;
    // Strict reading of the text form; nothing when any part is wrong.
    static std::optional<RelayEntry> parse(QStringView text);

    // Storage form: {"name", "hosts", "port", "pins"}, all four required when reading.
    QJsonObject toJson() const;
    static std::optional<RelayEntry> fromStoredJson(const QJsonObject &object);

    bool operator==(const RelayEntry &) const = default;
};

} // namespace sayloom

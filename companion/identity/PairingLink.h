#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace sayloom::CompanionWire {

// What the computer shows as a QR code so that a phone can reach it once and know it reached the
// right one: sayloom://pair?v=1&fp=…&s=…&a=…&p=…&n=…
struct PairingLink {
    static inline const QString scheme = QStringLiteral("sayloom");

    QByteArray fingerprint;   // 32 bytes, the computer's key fingerprint ("fp")
    QByteArray secret;        // 32 bytes, the pairing window's one-time secret ("s")
    QList<QString> addresses; // "a", joined with ","
    std::uint16_t port = 0;   // "p"
    QString macName;          // "n"

    // The text form; fields are not checked, so a link of wrong parts is written but won't parse.
    QString link() const;
    // Strict reading of a scanned link; nothing when any required part is missing or wrong.
    static std::optional<PairingLink> parse(QStringView text);

    bool operator==(const PairingLink &) const = default;
};

} // namespace sayloom::CompanionWire

#pragma once

#include "foundation/Error.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace sayloom {

// What the phone's side of the companion kit reports to the user while talking to the computer.
// Each kind has a fixed text that is shown unchanged.
class CompanionError : public Error {
public:
    enum class Kind {
        remote,        // the computer answered with an error object (its code and message)
        relayRefused,  // a relay refused the dial (its code and retry-after seconds)
        pinRefused,    // the peer's key is not the pinned one
        timeout,       // a time limit passed without an answer
        closed,        // the connection or session is closed, or the relay tunnel broke
        malformed,     // the computer sent what the protocol does not expect
        noRoute,       // no address and no relay left to try
    };

    static CompanionError remote(QString code, QString message);
    static CompanionError relayRefused(std::uint16_t code, std::uint16_t retryAfter);
    explicit CompanionError(Kind kind);

    Kind kind() const { return m_kind; }
    // The code text of a `remote` error; nothing for the other kinds.
    std::optional<QString> remoteCode() const;
    const QString &remoteMessage() const { return m_remoteMessage; }
    std::uint16_t relayCode() const { return m_relayCode; }
    std::uint16_t retryAfter() const { return m_retryAfter; }

    // Same kind with equal payloads.
    bool operator==(const CompanionError &other) const;

private:
    CompanionError(Kind kind, QString text, QString code, QString message, std::uint16_t relayCode,
                   std::uint16_t retryAfter);

    Kind m_kind;
    QString m_remoteCode;
    QString m_remoteMessage;
    std::uint16_t m_relayCode = 0;
    std::uint16_t m_retryAfter = 0;
};

} // namespace sayloom

#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace sayloom {

// The application's secrets in the system keyring (the Secret Service, through QtKeychain), as
// text items of the service "com.sayloom.app" under the caller's account, cached in memory for
// the process. Accounts in use: "sayloom.llm.apiKey", "shared-directory.teamKey" and
// "companion.*". Callable from any thread; nothing here throws.
//
// In an isolated run the keyring is never touched: writes change the cache only, and reads of
// an account not written in the same run find nothing.
namespace Keychain {

inline const QString service = QStringLiteral("com.sayloom.app");

// Status of a keyring answer that is not text (invalid UTF-8).
inline constexpr qint32 undecodableStatus = -26275;

struct Lookup {
    struct Found {
        QString secret;
        bool operator==(const Found &) const = default;
    };
    struct Failed {
        qint32 status;   // the keyring's error code, or `undecodableStatus`
        bool operator==(const Failed &) const = default;
    };
    struct Missing {
        bool operator==(const Missing &) const = default;
    };
    std::variant<Found, Failed, Missing> outcome = Missing{};

    bool operator==(const Lookup &) const = default;
};

// The secret, or none when it is missing or cannot be read. Found secrets and missing items are
// cached for the process; a failed read is not, so the next call asks the keyring again.
std::optional<QString> string(const QString &account);
// Like `string`, telling found, missing and failed apart; answers from the cache only for text.
Lookup lookup(const QString &account);
// Stores the secret, replacing an earlier item; an empty secret removes the item. False only
// when storing a non-empty secret failed (the cache then holds nothing for the account).
bool set(const QString &secret, const QString &account);

// Makes the settings read the language-model key from here (once, at start-up).
void installAsSecretReader();

} // namespace Keychain

} // namespace sayloom

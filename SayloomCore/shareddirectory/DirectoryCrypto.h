#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace sayloom {

// The sealed box of a contributor log: "SLD1", the key number (big-endian 16 bits), then
// AES-256-GCM's nonce, ciphertext and tag; the six header bytes are the additional data. The box
// key comes from HKDF-SHA256 over the normalised team key text and the manifest's salt.
namespace DirectoryCrypto {

class CryptoError : public Error {
public:
    enum class Kind { notEncrypted, wrongKey, malformed };
    static CryptoError notEncrypted();
    static CryptoError wrongKey();
    static CryptoError malformed();
    Kind kind() const { return m_kind; }

private:
    CryptoError(Kind kind, QString message) : Error(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

inline constexpr int headerSize = 6;
inline constexpr int nonceSize = 12;
inline constexpr int tagSize = 16;
// The fixed HKDF info label of this box format; every installation reading a directory uses it.
inline const QByteArray infoLabel = QByteArrayLiteral("sayloom.shared-directory.box.v1");
// The refusal of any text that is not a team key this program generated.
inline const QString teamKeyRefusal =
    QStringLiteral("Нужен ключ команды из 32 знаков A–Z и 2–7, созданный в Sayloom.");

QByteArray open(const QByteArray &box, const QString &teamKey, const QString &salt);
// `nonce` only for known-answer tests; otherwise a fresh random one.
QByteArray seal(const QByteArray &plaintext, const QString &teamKey, const QString &salt, int keyVersion,
                const std::optional<QByteArray> &nonce = std::nullopt);
std::optional<int> keyVersion(const QByteArray &box);
QByteArray header(int keyVersion);
QByteArray deriveKey(const QString &teamKey, const QString &salt);
// Throws SimpleError when the system's random source fails: there is no weaker fallback.
QByteArray randomBytes(int count);
QString base32(const QByteArray &bytes);
QString newTeamKey();

// The key text without "-" and spaces, in capitals.
QString normalizedTeamKey(const QString &teamKey);
// Only a generated key (32 Base32 characters after normalisation, 160 bits) is a team key: HKDF
// does not slow guessing, so a typed word would fall to anyone who can read the repository.
bool isAcceptableTeamKey(const QString &teamKey);

} // namespace DirectoryCrypto

} // namespace sayloom

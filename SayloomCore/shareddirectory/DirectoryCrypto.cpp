#include "DirectoryCrypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace sayloom::DirectoryCrypto {
namespace {

const QByteArray magic = QByteArrayLiteral("SLD1");
const char base32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QByteArray saltBytes(const QString &salt)
{
    const auto decoded = QByteArray::fromBase64Encoding(salt.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    bool latin = true;
    for (QChar c : salt)
        latin = latin && c.unicode() < 128;
    if (latin && decoded)
        return *decoded;
    return salt.toUtf8();
}

} // namespace

CryptoError CryptoError::notEncrypted()
{
    return {Kind::notEncrypted, u"Файл каталога не зашифрован или повреждён."_s};
}

CryptoError CryptoError::wrongKey()
{
    return {Kind::wrongKey, u"Не удалось расшифровать каталог: ключ команды не подходит."_s};
}

CryptoError CryptoError::malformed()
{
    return {Kind::malformed, u"Файл каталога повреждён."_s};
}

QString normalizedTeamKey(const QString &teamKey)
{
    QString text = teamKey;
    text.remove(u'-');
    text.remove(u' ');
    return text.toUpper();
}

bool isAcceptableTeamKey(const QString &teamKey)
{
    const QString text = normalizedTeamKey(teamKey.trimmed());
    if (text.size() != 32)
        return false;
    for (QChar c : text) {
        if (!((c >= u'A' && c <= u'Z') || (c >= u'2' && c <= u'7')))
            return false;
    }
    return true;
}

QByteArray deriveKey(const QString &teamKey, const QString &salt)
{
    QByteArray secret = normalizedTeamKey(teamKey).toUtf8();
    QByteArray saltData = saltBytes(salt);
    QByteArray info = infoLabel;
    QByteArray key(32, '\0');
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr,
                                                                      EVP_KDF_CTX_free);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, secret.data(), size_t(secret.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltData.data(), size_t(saltData.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), size_t(info.size())),
        OSSL_PARAM_construct_end(),
    };
    if (!context
        || EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char *>(key.data()), size_t(key.size()), params) != 1)
        throw CryptoError::malformed();
    secret.fill('\0');
    return key;
}

QByteArray header(int keyVersion)
{
    QByteArray bytes = magic;
    bytes.append(char((keyVersion >> 8) & 0xFF));
    bytes.append(char(keyVersion & 0xFF));
    return bytes;
}

std::optional<int> keyVersion(const QByteArray &box)
{
    if (box.size() < headerSize || !box.startsWith(magic))
        return std::nullopt;
    return (int(quint8(box.at(4))) << 8) | int(quint8(box.at(5)));
}

QByteArray seal(const QByteArray &plaintext, const QString &teamKey, const QString &salt, int keyVersion,
                const std::optional<QByteArray> &nonce)
{
    if (keyVersion < 0 || keyVersion > 0xFFFF || (nonce && nonce->size() != nonceSize))
        throw CryptoError::malformed();
    QByteArray key = deriveKey(teamKey, salt);
    const QByteArray head = header(keyVersion);
    const QByteArray iv = nonce ? *nonce : randomBytes(nonceSize);
    QByteArray ciphertext(plaintext.size(), '\0');
    QByteArray tag(tagSize, '\0');
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    const auto *keyData = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivData = reinterpret_cast<const unsigned char *>(iv.constData());
    bool ok = context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(context.get(), nullptr, nullptr, keyData, ivData) == 1
        && EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(head.constData()),
                             int(head.size()))
            == 1;
    if (ok && !plaintext.isEmpty())
        ok = EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char *>(ciphertext.data()), &length,
                               reinterpret_cast<const unsigned char *>(plaintext.constData()), int(plaintext.size()))
            == 1;
    ok = ok && EVP_EncryptFinal_ex(context.get(), nullptr, &length) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag.data()) == 1;
    key.fill('\0');
    if (!ok)
        throw CryptoError::malformed();
    return head + iv + ciphertext + tag;
}

QByteArray open(const QByteArray &box, const QString &teamKey, const QString &salt)
{
    const std::optional<int> number = keyVersion(box);
    if (!number)
        throw CryptoError::notEncrypted();
    const QByteArray combined = box.mid(headerSize);
    if (combined.size() < nonceSize + tagSize)
        throw CryptoError::malformed();
    QByteArray key = deriveKey(teamKey, salt);
    const QByteArray head = header(*number);
    const QByteArray iv = combined.left(nonceSize);
    const QByteArray ciphertext = combined.mid(nonceSize, combined.size() - nonceSize - tagSize);
    QByteArray tag = combined.right(tagSize);
    QByteArray plaintext(ciphertext.size(), '\0');
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    bool ok = context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(context.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(iv.constData()))
            == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(head.constData()),
                             int(head.size()))
            == 1;
    if (ok && !ciphertext.isEmpty())
        ok = EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(plaintext.data()), &length,
                               reinterpret_cast<const unsigned char *>(ciphertext.constData()), int(ciphertext.size()))
            == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), nullptr, &length) == 1;
    key.fill('\0');
    if (!ok) {
        plaintext.fill('\0');
        throw CryptoError::wrongKey();
    }
    return plaintext;
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(qMax(count, 0), '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw SimpleError(u"Системный источник случайных чисел не ответил; ключ и соль не созданы."_s);
    return bytes;
}

QString base32(const QByteArray &bytes)
{
    QString text;
    quint32 buffer = 0;
    int bits = 0;
    for (char byte : bytes) {
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        while (bits >= 5) {
            text += QLatin1Char(base32Alphabet[(buffer >> (bits - 5)) & 0x1F]);
            bits -= 5;
        }
    }
    if (bits > 0)
        text += QLatin1Char(base32Alphabet[(buffer << (5 - bits)) & 0x1F]);
    return text;
}

QString newTeamKey()
{
    const QString text = base32(randomBytes(20));
    QStringList groups;
    for (qsizetype i = 0; i < text.size(); i += 4)
        groups.append(text.mid(i, 4));
    return groups.join(u'-');
}

} // namespace sayloom::DirectoryCrypto

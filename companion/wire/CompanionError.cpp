#include "wire/CompanionError.h"

namespace sayloom {

namespace {

QString fixedText(CompanionError::Kind kind)
{
    switch (kind) {
    case CompanionError::Kind::pinRefused:
        return QStringLiteral("по этому адресу отвечает другой компьютер");
    case CompanionError::Kind::timeout:
        return QStringLiteral("компьютер не ответил");
    case CompanionError::Kind::closed:
        return QStringLiteral("соединение закрыто");
    case CompanionError::Kind::malformed:
        return QStringLiteral("непонятный ответ компьютера");
    case CompanionError::Kind::noRoute:
        return QStringLiteral("у компьютера нет адресов");
    case CompanionError::Kind::remote:
    case CompanionError::Kind::relayRefused:
        break;
    }
    return {};
}

} // namespace

CompanionError::CompanionError(Kind kind, QString text, QString code, QString message, std::uint16_t relayCode,
                               std::uint16_t retryAfter)
    : Error(std::move(text)), m_kind(kind), m_remoteCode(std::move(code)), m_remoteMessage(std::move(message)),
      m_relayCode(relayCode), m_retryAfter(retryAfter)
{
}

CompanionError::CompanionError(Kind kind) : CompanionError(kind, fixedText(kind), {}, {}, 0, 0) {}

CompanionError CompanionError::remote(QString code, QString message)
{
    QString text = message.isEmpty() ? code : message;
    return CompanionError(Kind::remote, std::move(text), std::move(code), std::move(message), 0, 0);
}

CompanionError CompanionError::relayRefused(std::uint16_t code, std::uint16_t retryAfter)
{
    QString text = code == 1 ? QStringLiteral("компьютер не на связи через relay")
                             : QStringLiteral("relay отказал (%1)").arg(unsigned(code));
    return CompanionError(Kind::relayRefused, std::move(text), {}, {}, code, retryAfter);
}

std::optional<QString> CompanionError::remoteCode() const
{
    if (m_kind != Kind::remote)
        return std::nullopt;
    return m_remoteCode;
}

bool CompanionError::operator==(const CompanionError &other) const
{
    return m_kind == other.m_kind && m_remoteCode == other.m_remoteCode && m_remoteMessage == other.m_remoteMessage
        && m_relayCode == other.m_relayCode && m_retryAfter == other.m_retryAfter;
}

} // namespace sayloom

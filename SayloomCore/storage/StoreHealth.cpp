#include "storage/StoreHealth.h"

#include "foundation/Error.h"

namespace sayloom {

namespace {
const QString lostSession = QStringLiteral(
    "Всё, что происходит в этом сеансе — встречи, расшифровки, правки — НЕ попадает в базу. "
    "Аудио записанных звонков остаётся на диске: записи можно вернуть позже.");
} // namespace

QString StoreHealth::Failure::alertTitle()
{
    return QStringLiteral("Данные не сохраняются");
}

QString StoreHealth::Failure::alertMessage() const
{
    if (reason.isSchemaChange()) {
        return QStringLiteral("База открыта другой версией Sayloom и обновлена под неё, а эта копия работает со старой схемой. ")
            + lostSession + QStringLiteral("\n\nЗакройте эту копию и работайте в новой версии.");
    }
    const QString &text = std::get<Reason::Unknown>(reason.cause).text;
    return QStringLiteral("Не удалось записать в базу: ") + text + QStringLiteral("\n\n") + lostSession
        + QStringLiteral("\n\nПроверьте, доступен ли диск с базой и есть ли на нём свободное место.");
}

StoreHealth &StoreHealth::shared()
{
    static StoreHealth *instance = new StoreHealth;
    return *instance;
}

bool StoreHealth::recordSaveFailure(const std::exception &error, const QString &what)
{
    const auto *known = dynamic_cast<const Error *>(&error);
    return recordSaveFailure(known ? known->message() : QString::fromUtf8(error.what()), what);
}

bool StoreHealth::recordSaveFailure(const QString &errorDescription, const QString &what)
{
    const Date t = now();
    const Reason reason = schemaChanged && schemaChanged() ? Reason{Reason::SchemaChangedByAnotherBuild{}}
                                                           : Reason{Reason::Unknown{errorDescription}};
    Failure merged;
    if (!m_failure) {
        merged = Failure{reason, what, t, t, 1};
    } else {
        merged = *m_failure;
        merged.lastAt = t;
        merged.count += 1;
        if (reason.isSchemaChange())
            merged.reason = reason;
    }
    m_failure = merged;
    Q_EMIT failureChanged();

    if (m_lastPresentedAt && t.secondsSince(*m_lastPresentedAt) < minimumPresentationInterval)
        return false;
    if (!present)
        return false;
    m_lastPresentedAt = t;
    present(merged);
    return true;
}

void StoreHealth::presentPendingIfNeeded()
{
    if (!m_failure || m_lastPresentedAt)
        return;
    m_lastPresentedAt = now();
    if (present)
        present(*m_failure);
}

void StoreHealth::reset()
{
    m_failure.reset();
    m_lastPresentedAt.reset();
    present = nullptr;
    schemaChanged = [] { return false; };
    now = [] { return Date::now(); };
    Q_EMIT failureChanged();
}

} // namespace sayloom

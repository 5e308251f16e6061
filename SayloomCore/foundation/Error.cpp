#include "Error.h"

#include <new>

namespace sayloom {

Error::Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

QString describeException(const std::exception_ptr &error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const Error &e) {
        return e.message();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Не хватило памяти.");
    } catch (const std::exception &e) {
        return QStringLiteral("Внутренняя ошибка: %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("Внутренняя ошибка.");
    }
}

} // namespace sayloom

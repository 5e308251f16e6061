#include "storage/StoreLog.h"

#include "foundation/Log.h"

#include <mutex>

namespace sayloom::StoreLog {

namespace {
std::mutex g_observerLock;
Observer g_observer;
} // namespace

void write(QStringView area, const QString &message)
{
    const QString type = QStringLiteral("Sayloom][") + area.toString();
    Log::write(type, message);
    Observer observer;
    {
        std::lock_guard guard(g_observerLock);
        observer = g_observer;
    }
    if (observer)
        observer(u'[' + type + QStringLiteral("] ") + message);
}

void setObserver(Observer observer)
{
    std::lock_guard guard(g_observerLock);
    g_observer = std::move(observer);
}

} // namespace sayloom::StoreLog

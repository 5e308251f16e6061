#include "wire/ConnectionWatchdog.h"

#include "wire/CompanionError.h"
#include "wire/FrameConnection.h"

namespace sayloom {

ConnectionWatchdog::ConnectionWatchdog(std::shared_ptr<FrameConnection> connection, std::chrono::milliseconds limit)
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this, connection] {
        m_fired.set();
        connection->cancel();
    });
    m_timer.start(limit);
}

ConnectionWatchdog::~ConnectionWatchdog()
{
    stop();
}

void ConnectionWatchdog::stop()
{
    m_timer.stop();
}

void ConnectionWatchdog::rethrow(const std::exception_ptr &error) const
{
    if (m_fired.isSet())
        throw CompanionError(CompanionError::Kind::timeout);
    std::rethrow_exception(error);
}

} // namespace sayloom

#pragma once

#include "wire/PinFlag.h"

#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>

namespace sayloom {

class FrameConnection;

// Bounds one step of an exchange: when the limit passes first, the connection is cancelled (so the
// step's pending read or write fails at once) and the step's failure is reported as
// `CompanionError::timeout`. A cancelled connection stays cancelled.
class ConnectionWatchdog {
public:
    ConnectionWatchdog(std::shared_ptr<FrameConnection> connection, std::chrono::milliseconds limit);
    ~ConnectionWatchdog();
    ConnectionWatchdog(const ConnectionWatchdog &) = delete;
    ConnectionWatchdog &operator=(const ConnectionWatchdog &) = delete;

    // The step has ended; the limit no longer applies.
    void stop();
    bool fired() const { return m_fired.isSet(); }
    // Throws the step's failure: `CompanionError::timeout` when the limit had passed, else `error`.
    [[noreturn]] void rethrow(const std::exception_ptr &error) const;

private:
    QTimer m_timer;
    PinFlag m_fired;
};

} // namespace sayloom

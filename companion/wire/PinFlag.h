#pragma once

#include <mutex>

namespace sayloom {

// A flag that only goes from false to true, shared between a connection attempt or a time limit and
// the task that waits on it.
class PinFlag {
public:
    void set()
    {
        std::lock_guard lock(m_mutex);
        m_value = true;
    }
    bool isSet() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    bool m_value = false;
};

} // namespace sayloom

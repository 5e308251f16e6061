#pragma once

#include "foundation/Date.h"

#include <memory>
#include <mutex>

namespace sayloom {

// The two clocks of the capture: the wall clock (pacing, watchdogs, artifacts) and the monotonic
// host clock on which both tracks and the live transcript are aligned. Injected so that the
// watchdogs' time checks can be driven by tests without depending on scheduling jitter.
class CaptureClock {
public:
    virtual ~CaptureClock() = default;
    virtual Date now() const = 0;
    virtual double hostSeconds() const = 0;

    // The real clocks: the system time and CLOCK_MONOTONIC.
    static std::shared_ptr<CaptureClock> system();
    static double monotonicSeconds();
};

// A clock that moves only when told to; both clocks advance together.
class ManualCaptureClock : public CaptureClock {
public:
    explicit ManualCaptureClock(Date start = Date(1'800'000'000), double hostStart = 1000)
        : m_now(start), m_host(hostStart) {}
    Date now() const override
    {
        std::lock_guard guard(m_mutex);
        return m_now;
    }
    double hostSeconds() const override
    {
        std::lock_guard guard(m_mutex);
        return m_host;
    }
    void advance(double seconds)
    {
        std::lock_guard guard(m_mutex);
        m_now = m_now.addingSeconds(seconds);
        m_host += seconds;
    }

private:
    mutable std::mutex m_mutex;
    Date m_now;
    double m_host;
};

} // namespace sayloom

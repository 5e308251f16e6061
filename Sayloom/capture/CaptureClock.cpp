#include "capture/CaptureClock.h"

#include <time.h>

namespace sayloom {

namespace {
class SystemClock : public CaptureClock {
public:
    Date now() const override { return Date::now(); }
    double hostSeconds() const override { return CaptureClock::monotonicSeconds(); }
};
} // namespace

std::shared_ptr<CaptureClock> CaptureClock::system()
{
    static const std::shared_ptr<CaptureClock> clock = std::make_shared<SystemClock>();
    return clock;
}

double CaptureClock::monotonicSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

} // namespace sayloom

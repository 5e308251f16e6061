#include "interfacekit/TimeText.h"

#include <cmath>
#include <limits>

namespace sayloom {

QString formatMinutesSeconds(double seconds)
{
    qint64 whole = 0;
    // 2^63 is exactly representable; anything at or above it would not convert.
    constexpr double beyondRange = 9223372036854775808.0;
    if (std::isfinite(seconds) && seconds > 0)
        whole = seconds >= beyondRange ? std::numeric_limits<qint64>::max() : qint64(seconds);
    const qint64 minutes = whole / 60;
    const qint64 rest = whole % 60;
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

} // namespace sayloom

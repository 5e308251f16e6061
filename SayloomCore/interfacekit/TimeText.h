#pragma once

#include <QString>

namespace sayloom {

// "MM:SS" of a time in seconds, truncated toward zero; minutes are not wrapped at 60 (3725 s gives
// "62:05"). Times that are not finite or are negative show "00:00"; times beyond the range of a
// 64-bit count of seconds show that largest count.
QString formatMinutesSeconds(double seconds);

} // namespace sayloom

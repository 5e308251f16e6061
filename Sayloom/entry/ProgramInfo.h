#pragma once

#include <QString>

namespace sayloom {

// What the program says about itself.
namespace ProgramInfo {

inline constexpr char16_t applicationName[] = u"Sayloom";
// The application's identifier: keychain service name, D-Bus names, desktop file.
inline constexpr char16_t identifier[] = u"com.sayloom.app";

QString version();

} // namespace ProgramInfo

} // namespace sayloom

#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>

namespace sayloom::PortNumber {

// A TCP port written in decimal: an optional "+" or "-", then ASCII digits only (leading zeros
// allowed), with a value from 1 to 65535. A "-" sign therefore never gives a port.
std::optional<std::uint16_t> parse(QStringView text);

} // namespace sayloom::PortNumber

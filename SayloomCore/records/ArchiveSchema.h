#pragma once

#include "store/Schema.h"

namespace sayloom {

// The store's schema: the archive's eight record types and the assistant's two chat records.
namespace ArchiveSchema {

inline constexpr int version = 1;
Schema schema();

} // namespace ArchiveSchema

} // namespace sayloom

#pragma once

#include <QString>

namespace sayloom {

// The built-in prompts that the user may replace in the settings: the system prompts of the
// meeting summary and of the title suggestion.
namespace DefaultPrompts {

const QString &summary();
const QString &title();

} // namespace DefaultPrompts

} // namespace sayloom

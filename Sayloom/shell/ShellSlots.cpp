#include "shell/ShellSlots.h"

namespace sayloom {

ShellSlots &ShellSlots::shared()
{
    static ShellSlots instance;
    return instance;
}

} // namespace sayloom

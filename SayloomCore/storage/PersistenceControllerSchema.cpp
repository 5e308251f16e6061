#include "storage/PersistenceController.h"

namespace sayloom {

Schema PersistenceController::schema()
{
    // Version 1 of the archive; the record types are listed here in their order.
    return Schema{1, {}, {}};
}

} // namespace sayloom

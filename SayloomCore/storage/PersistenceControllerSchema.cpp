#include "storage/PersistenceController.h"

#include "records/ArchiveSchema.h"

namespace sayloom {

Schema PersistenceController::schema()
{
    return ArchiveSchema::schema();
}

} // namespace sayloom

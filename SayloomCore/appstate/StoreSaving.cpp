#include "StoreSaving.h"

#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

namespace sayloom {

bool StoreSaving::save(ModelContext &context, bool hadOtherChanges, const QString &what)
{
    try {
        saveOrThrow(context, hadOtherChanges, what);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void StoreSaving::saveOrThrow(ModelContext &context, bool hadOtherChanges, const QString &what)
{
    try {
        context.save();
    } catch (const std::exception &error) {
        if (!hadOtherChanges)
            context.rollback();
        StoreHealth::shared().recordSaveFailure(error, what);
        throw;
    }
}

} // namespace sayloom

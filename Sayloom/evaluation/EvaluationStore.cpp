#include "evaluation/EvaluationStore.h"

#include "entry/CommandLineOutput.h"
#include "evaluation/EvalFiles.h"
#include "foundation/Error.h"
#include "settings/AppSettings.h"
#include "storage/PersistenceController.h"
#include "store/ModelContainer.h"

#include <exception>
#include <memory>

namespace sayloom::EvalHarness {

ModelContext &readOnlyStore()
{
    static std::shared_ptr<ModelContainer> container;
    if (!container) {
        const QString path = AppSettings::StorageLocation::current().storeURL;
        try {
            PersistenceController::guardTestStore(path);
            StoreOptions options;
            options.readOnly = true;
            container = ModelContainer::open(PersistenceController::schema(), path, options);
        } catch (...) {
            logLine(describeException(std::current_exception()));
            throw CommandExit{1};
        }
    }
    return container->mainContext();
}

} // namespace sayloom::EvalHarness

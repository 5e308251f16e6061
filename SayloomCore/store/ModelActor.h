#pragma once

#include "ModelContainer.h"
#include "ModelContext.h"
#include "foundation/Actor.h"

#include <memory>

namespace sayloom {

// Background store work: a context with its own connection on the actor's own thread. Jobs get
// that context; what they save reaches the main context (and every other context) and raises
// the container's did-save notice. Records never leave the job: hand `id`s or identifiers in
// and out, and fetch the records again on the other side.
//
//     ModelActor worker(container);
//     co_await worker.perform([ids](ModelContext &context) { ...; context.save(); });
class ModelActor : public Actor {
public:
    explicit ModelActor(std::shared_ptr<ModelContainer> container, const QString &name = QString());
    ~ModelActor() override;

    template <class F>
    auto perform(CancellationToken token, F job)
    {
        return run(std::move(token), [this, job = std::move(job)](const CancellationToken &) mutable {
            return job(context());
        });
    }
    template <class F>
    auto perform(F job)
    {
        return perform(CancellationToken(), std::move(job));
    }

private:
    ModelContext &context();

    std::shared_ptr<ModelContainer> m_container;
    std::unique_ptr<ModelContext> m_context;   // made and destroyed on the actor's thread
};

} // namespace sayloom

#include "ModelActor.h"

namespace sayloom {

ModelActor::ModelActor(std::shared_ptr<ModelContainer> container, const QString &name)
    : Actor(name), m_container(std::move(container))
{
}

ModelActor::~ModelActor()
{
    // The context goes on its own thread, before the thread ends.
    try {
        post([this] { m_context.reset(); }).waitForFinished();
    } catch (...) {
    }
    stopAndWait();
    m_context.reset();
}

ModelContext &ModelActor::context()
{
    if (!m_context)
        m_context = m_container->makeContext();
    return *m_context;
}

} // namespace sayloom

#include "Actor.h"

namespace sayloom {

Actor::Actor(const QString &name) : m_thread(std::make_unique<QThread>()), m_inbox(std::make_unique<QObject>())
{
    if (!name.isEmpty())
        m_thread->setObjectName(name);
    m_inbox->moveToThread(m_thread.get());
    m_thread->start();
}

Actor::~Actor()
{
    stopAndWait();
}

void Actor::stopAndWait()
{
    if (!m_thread->isRunning() && m_stopping->load())
        return;
    m_stopping->store(true);
    m_thread->quit();
    m_thread->wait();
    // Jobs that were still queued are dropped with the inbox; their futures end with
    // ActorStoppedError through the job state's guard.
    m_inbox.reset();
}

} // namespace sayloom

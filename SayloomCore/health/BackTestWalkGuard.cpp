#include "health/BackTestWalkGuard.h"

#include "store/ModelContainer.h"
#include "store/SaveSignal.h"

using namespace Qt::StringLiterals;

namespace sayloom {

BackTestWalkGuard::BackTestWalkGuard(ModelContainer &container)
    : m_state(std::make_shared<State>())
{
    const std::weak_ptr<State> weak = m_state;
    // No context object: the observer runs on the saving thread, as the notice is posted.
    QMetaObject::Connection observer = QObject::connect(&container, &ModelContainer::didSave, [weak](const SaveNotice &notice) {
        if (const std::shared_ptr<State> state = weak.lock())
            handleSave(*state, notice);
    });
    const std::lock_guard locked(m_state->lock);
    m_state->observer = observer;
}

BackTestWalkGuard::~BackTestWalkGuard()
{
    stopObserving();
}

void BackTestWalkGuard::handleSave(State &state, const SaveNotice &notice)
{
    const std::optional<SaveSignal::Summary> summary = SaveSignal::summary(notice.userInfo);
    if (!SaveSignal::deletes(u"Utterance"_s, summary) && !SaveSignal::deletes(u"Speaker"_s, summary)
        && !SaveSignal::deletes(u"Meeting"_s, summary))
        return;
    std::optional<CancellationSource> walk;
    {
        const std::lock_guard locked(state.lock);
        state.requested = true;
        walk = state.walk;
    }
    if (walk)
        walk->cancel();
}

void BackTestWalkGuard::watch(CancellationSource walk)
{
    bool requested = false;
    {
        const std::lock_guard locked(m_state->lock);
        m_state->walk = walk;
        requested = m_state->requested;
    }
    if (requested)
        walk.cancel();
}

bool BackTestWalkGuard::isRequested() const
{
    const std::lock_guard locked(m_state->lock);
    return m_state->requested;
}

void BackTestWalkGuard::stopObserving()
{
    QMetaObject::Connection observer;
    {
        const std::lock_guard locked(m_state->lock);
        observer = std::exchange(m_state->observer, {});
    }
    if (observer)
        QObject::disconnect(observer);
}

} // namespace sayloom

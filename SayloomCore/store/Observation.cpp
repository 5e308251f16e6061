#include "Observation.h"

#include "BackingData.h"
#include "Record.h"

namespace sayloom {

namespace {
thread_local Observer *runningObserver = nullptr;

std::vector<Observer *> observersOf(const BackingData::Registrar *registrar, int property)
{
    std::vector<Observer *> found;
    if (!registrar)
        return found;
    for (const auto &[observed, observer] : registrar->entries) {
        if (observed == property)
            found.push_back(observer);
    }
    return found;
}
} // namespace

Observer::Observer(Callback willChange, Callback didChange)
    : m_willChange(std::move(willChange)), m_didChange(std::move(didChange))
{
}

Observer::~Observer()
{
    clear();
}

Observer *Observer::current()
{
    return runningObserver;
}

Observer::Scope::Scope(Observer *observer) : previous(runningObserver)
{
    runningObserver = observer;
}

Observer::Scope::~Scope()
{
    runningObserver = previous;
}

void Observer::noteAccess(const std::shared_ptr<BackingData> &data, int property)
{
    Tracked &tracked = m_tracked[data.get()];
    quint64 bit = quint64(1) << property;
    if (tracked.properties & bit)
        return;
    if (tracked.properties == 0)
        tracked.data = data;
    tracked.properties |= bit;
    if (!data->m_registrar)
        data->m_registrar = std::make_unique<BackingData::Registrar>();
    data->m_registrar->entries.emplace_back(property, this);
}

void Observer::forget(BackingData *data)
{
    m_tracked.remove(data);
}

bool Observer::observes(const Record &record, int property) const
{
    auto found = m_tracked.constFind(record.persistentBackingData().get());
    return found != m_tracked.constEnd() && (found->properties & (quint64(1) << property));
}

int Observer::pairCount() const
{
    int count = 0;
    for (const Tracked &tracked : m_tracked)
        count += std::popcount(tracked.properties);
    return count;
}

void Observer::clear()
{
    for (auto it = m_tracked.begin(); it != m_tracked.end(); ++it) {
        std::shared_ptr<BackingData> data = it->data.lock();
        if (!data || !data->m_registrar)
            continue;
        auto &entries = data->m_registrar->entries;
        std::erase_if(entries, [this](const auto &entry) { return entry.second == this; });
    }
    m_tracked.clear();
}

namespace observation {

void access(const std::shared_ptr<BackingData> &data, int property)
{
    if (runningObserver)
        runningObserver->noteAccess(data, property);
}

bool isObserved(const BackingData &data, int property)
{
    if (!data.m_registrar)
        return false;
    for (const auto &entry : data.m_registrar->entries) {
        if (entry.first == property)
            return true;
    }
    return false;
}

void willChange(const std::shared_ptr<BackingData> &data, int property)
{
    if (!data->m_registrar)
        return;
    Record record(data);
    for (Observer *observer : observersOf(data->m_registrar.get(), property)) {
        if (observer->m_willChange)
            observer->m_willChange(record, property);
    }
}

void didChange(const std::shared_ptr<BackingData> &data, int property)
{
    if (!data->m_registrar)
        return;
    Record record(data);
    for (Observer *observer : observersOf(data->m_registrar.get(), property)) {
        if (observer->m_didChange)
            observer->m_didChange(record, property);
    }
}

} // namespace observation

} // namespace sayloom

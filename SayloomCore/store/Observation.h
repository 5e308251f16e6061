#pragma once

#include <QHash>

#include <functional>
#include <memory>
#include <utility>

namespace sayloom {

class BackingData;
class Record;

namespace observation {
// Records a read of the pair in the running observer.
void access(const std::shared_ptr<BackingData> &data, int property);
// Tell the observers of the pair before and after the store writes it.
void willChange(const std::shared_ptr<BackingData> &data, int property);
void didChange(const std::shared_ptr<BackingData> &data, int property);
bool isObserved(const BackingData &data, int property);
} // namespace observation

// Hears changes of exactly the (record, property) pairs that were read inside `track`. Records
// are not QObjects: each record keeps a small list of its observers (allocated only while it is
// observed), and a property write tells the observers of that one pair before and after it
// changes, also when the new value equals the old one. The store's own changes of a pair
// (inverse ends, rollback, saves of other contexts merged in) are announced the same way.
//
// An observer lives on the thread of the context whose records it reads; it keeps hearing its
// pairs until `clear()` or its destruction. Observers may nest; reads belong to the innermost.
class Observer {
public:
    using Callback = std::function<void(const Record &record, int property)>;

    Observer(Callback willChange, Callback didChange);
    ~Observer();
    Observer(const Observer &) = delete;
    Observer &operator=(const Observer &) = delete;

    // Runs `body` with this observer recording every property read.
    template <class F>
    decltype(auto) track(F &&body)
    {
        Scope scope(this);
        return std::forward<F>(body)();
    }

    bool observes(const Record &record, int property) const;
    int pairCount() const;
    // Forgets every pair.
    void clear();

    // The observer recording reads on this thread, if any.
    static Observer *current();

private:
    friend class Record;
    friend class ModelContext;
    friend class BackingData;
    friend void observation::access(const std::shared_ptr<BackingData> &, int);
    friend void observation::willChange(const std::shared_ptr<BackingData> &, int);
    friend void observation::didChange(const std::shared_ptr<BackingData> &, int);

    struct Scope {
        explicit Scope(Observer *observer);
        ~Scope();
        Observer *previous;
    };

    void noteAccess(const std::shared_ptr<BackingData> &data, int property);
    void forget(BackingData *data);

    struct Tracked {
        std::weak_ptr<BackingData> data;
        quint64 properties = 0;
    };
    Callback m_willChange;
    Callback m_didChange;
    QHash<BackingData *, Tracked> m_tracked;
};

} // namespace sayloom

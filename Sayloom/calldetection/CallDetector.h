#pragma once

#include "foundation/Date.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class QThread;

namespace sayloom {

// The sound server's default source at one moment.
struct InputDevice {
    QString name;
    bool isVirtual = false;   // the server does not flag it as hardware
    bool operator==(const InputDevice &) const = default;
};

// The poller of the processes that hold the microphone, owned by the application state. It reads
// the holders on a thread of its own every second (every 0.25 s in fast mode) and tells its
// change handler on the main thread whenever the set differs from the one it reported last. It
// also notes when the default source last changed.
class CallDetector : public QObject {
    Q_OBJECT
public:
    // What the detector reads; the sound server's streams by default.
    struct Probe {
        // The holder keys of the processes recording now, this process left out.
        std::function<std::set<QString>()> holders;
        // The default source; none when it cannot be read.
        std::function<std::optional<InputDevice>()> defaultInput;
    };
    // A probe over a connection of its own to the sound server; a server that cannot be reached
    // reads as no holders and no input.
    static Probe soundServerProbe();

    using ChangeHandler = std::function<void(const std::set<QString> &holders, Date at, std::optional<Date> inputChangedAt)>;

    explicit CallDetector(Probe probe, std::function<Date()> now = [] { return Date::now(); }, QObject *parent = nullptr);
    ~CallDetector() override;

    // Starts polling. The holders of the moment are handed to `handler` before this returns.
    // Main thread.
    void start(ChangeHandler handler);
    // Whether polling runs.
    bool hasTimer() const { return m_thread != nullptr; }

    // The holders now (a fresh reading). Callable from the main thread.
    std::set<QString> snapshot() const;
    // The default source now.
    std::optional<InputDevice> defaultInput() const;

    // The speed the owner asked for (written on the main thread).
    bool fast() const { return m_fast; }
    void setFast(bool fast) { m_fast = fast; }
    // Re-arms the polling with 0.25 s (fast) or 1 s.
    void setFastMode(bool fast);
    // The next poll reports the holders of that moment as a change.
    void forgetLastHolders();
    // When the default source last changed; none before any change was seen.
    std::optional<Date> inputChangedAt() const;

    static constexpr int slowIntervalMs = 1000;
    static constexpr int fastIntervalMs = 250;

private:
    struct Shared;
    void deliver(const std::set<QString> &holders, double at);

    std::shared_ptr<Shared> m_shared;
    std::function<Date()> m_now;
    ChangeHandler m_handler;
    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr;
    bool m_fast = false;
};

} // namespace sayloom

#pragma once

#include "callsignals/BrowserPeerCheck.h"
#include "foundation/Date.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

namespace sayloom {

class BrowserSignalReceiver;
class BrowserSignalEngine;

// The application's end of the browser host programs' socket "browser.sock" in the runtime
// folder. It makes sure one running copy serves the socket, admits only the genuine host program,
// answers each "hello" with the recording state, tells every connected host when recording
// starts or stops, and hands every other message to its receiver.
//
// The socket and its connections live on one thread of the listener's own (one event loop, a
// socket notifier per connection); the public calls return at once and may come from any
// thread. `statusDidChange` is emitted on the thread of this object (the main thread) whenever
// the status changed.
class BrowserSignalListener : public QObject {
    Q_OBJECT

public:
    struct State {
        enum class Kind { off, listening, ownedByAnotherCopy, failed };
        Kind kind = Kind::off;
        QString failure; // for `failed`: the text after "Не удалось открыть канал: "

        static State failed(QString text) { return {Kind::failed, std::move(text)}; }
        bool operator==(const State &) const = default;
    };

    struct Status {
        State state;
        int connections = 0;
        // The time of the last accepted "hello" per browser id ("unknown" without one).
        QMap<QString, Date> lastHello;
        std::optional<QString> lastExtensionVersion;
        std::optional<QString> lastRefusal;

        bool operator==(const Status &) const = default;
    };

    struct Options {
        QString dataDir;         // the folder of "browser.sock" and "browser.lock"
        QString hostProgramPath; // the only program the peer check admits
    };

    static constexpr int maxConnections = 16;

    explicit BrowserSignalListener(Options options, QObject *parent = nullptr);
    ~BrowserSignalListener() override;

    // The application's listener: the runtime folder and the host program beside the executable.
    static BrowserSignalListener &shared();

    // Opens the socket unless it is open already.
    void start();
    // Removes the socket and shuts every connection down; the state becomes `off`.
    void stop();
    // Remembers the recording state and writes it to every connected host program.
    void setRecording(bool on);
    // The receiver of messages and closed connections (none: they are dropped).
    void setReceiver(std::shared_ptr<BrowserSignalReceiver> receiver);

    Status status() const;
    bool recordingOn() const;

Q_SIGNALS:
    void statusDidChange();

private:
    friend class BrowserSignalEngine;
    // The status change rule: apply the change under the lock; announce it when it made a
    // difference.
    void changeStatus(const std::function<void(Status &)> &change);

    mutable std::mutex m_statusLock;
    Status m_status;
    bool m_recordingOn = false;

    QThread *m_thread = nullptr;
    BrowserSignalEngine *m_engine = nullptr;
};

} // namespace sayloom

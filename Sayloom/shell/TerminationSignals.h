#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace sayloom {

// SIGTERM and SIGINT turned into a signal of the event loop: the handler only writes the signal's
// number into a pipe that the main thread watches. Once per process.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace sayloom

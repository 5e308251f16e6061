#pragma once

#include <QObject>

namespace sayloom::testing {

// A signal the test fires once it wants a waiting coroutine to go on.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

} // namespace sayloom::testing

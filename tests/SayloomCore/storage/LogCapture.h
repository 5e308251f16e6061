#pragma once

#include "storage/StoreLog.h"

#include <QStringList>

#include <mutex>

namespace sayloom::testing {

// Collects the store's tagged log lines while it lives.
class LogCapture {
public:
    LogCapture()
    {
        StoreLog::setObserver([this](const QString &line) {
            std::lock_guard guard(m_lock);
            m_lines.append(line);
        });
    }
    ~LogCapture() { StoreLog::setObserver({}); }

    QStringList lines() const
    {
        std::lock_guard guard(m_lock);
        return m_lines;
    }
    QStringList containing(const QString &text) const { return lines().filter(text); }
    void clear()
    {
        std::lock_guard guard(m_lock);
        m_lines.clear();
    }

private:
    mutable std::mutex m_lock;
    QStringList m_lines;
};

} // namespace sayloom::testing

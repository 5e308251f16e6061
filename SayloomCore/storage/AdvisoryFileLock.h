#pragma once

#include <QString>

namespace sayloom {

// Holds an exclusive advisory lock (flock) on a side file for as long as it lives, so that writers
// in other processes that take the same lock wait. The side file is created owner-only when missing;
// when it cannot be opened no lock is held.
class AdvisoryFileLock {
public:
    explicit AdvisoryFileLock(const QString &path);
    ~AdvisoryFileLock();
    AdvisoryFileLock(const AdvisoryFileLock &) = delete;
    AdvisoryFileLock &operator=(const AdvisoryFileLock &) = delete;

private:
    int m_fd = -1;
};

} // namespace sayloom

#pragma once

#include <QString>

#include <mutex>
#include <optional>

namespace sayloom {

// Keeps the display from going to sleep while a recording runs, through the desktop's
// "org.freedesktop.ScreenSaver" inhibit call on the session bus. Acquire and release may come
// from different threads. A desktop without that service leaves the display as it is.
class DisplaySleepBlocker {
public:
    DisplaySleepBlocker() = default;
    ~DisplaySleepBlocker();

    DisplaySleepBlocker(const DisplaySleepBlocker &) = delete;
    DisplaySleepBlocker &operator=(const DisplaySleepBlocker &) = delete;

    void acquire();
    void release();
    bool isHeld() const;

    static inline const QString reason = QStringLiteral("Sayloom записывает звонок");

private:
    mutable std::mutex m_lock;
    std::optional<uint> m_token;
    bool m_held = false;
};

// The folders the launch repairs: the cache folder, the data folder in force and the standard
// data folder, each once.
QStringList dataRoots(const QString &cacheFolder, const QString &dataFolder, const QString &standardDataFolder);
// The same for this application: "$XDG_CACHE_HOME/Sayloom" and the storage locations in force.
QStringList dataRoots();

// Gives the owner read, write and search access on every folder of the owner's below the roots
// that lacks it (never following links, never leaving a root's device, never touching files) and
// answers the folders changed, in order.
QStringList repairOwnerPermissions(const QStringList &roots);

// The lifecycle line for a repair that changed folders; empty when none changed.
QString permissionRepairLine(const QStringList &changed);

// The launch's repair: `repairOwnerPermissions` of `dataRoots()`, with its lifecycle line when
// folders changed. Blocking; the launch runs it off the main thread.
QStringList repairDataFolderPermissions();

} // namespace sayloom

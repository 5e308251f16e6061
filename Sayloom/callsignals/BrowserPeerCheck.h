#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

#include <sys/types.h>

namespace sayloom {

// Who is on the other end of a connection to the browser-signal socket. Only the browser host
// program that ships beside this application is admitted: the peer must run under our user id,
// and its executable, read through /proc while the process is pinned with a pidfd, must be that
// program. The browser that started it is found by walking up the process tree. Any process of
// the user may start the real host program, so what it says stays a hint.
namespace BrowserPeerCheck {

struct Verdict {
    struct Host {
        // The browser's id from the installer's table ("chrome", "yandex_browser", "msedge");
        // none when no ancestor is a known browser.
        std::optional<QString> browser;
        bool operator==(const Host &) const = default;
    };
    struct Refused {
        QString reason; // Russian, shown to the user
        bool operator==(const Refused &) const = default;
    };
    std::variant<Host, Refused> outcome;

    bool isHost() const { return std::holds_alternative<Host>(outcome); }
    bool operator==(const Verdict &) const = default;
};

inline const QString unreadablePeerText = QStringLiteral("система не отдала данные процесса на том конце сокета");
inline const QString notTheHostText = QStringLiteral("к сокету подключилась не программа-мост Sayloom для браузера");

// The verdict on a connected Unix socket, admitting only the program at `hostProgramPath`.
// Synchronous; nothing is read from the socket. When no browser is found, the examined ancestors
// go to the recording lifecycle log.
Verdict verdict(int descriptor, const QString &hostProgramPath);

// The executable of a process (the target of /proc/<pid>/exe); none when it cannot be read.
std::optional<QString> processPath(pid_t processId);
// The parent of a process from /proc/<pid>/stat (the field after the state that follows the
// last ")"); none when it cannot be read.
std::optional<pid_t> parentProcess(pid_t processId);

struct BrowserSearch {
    std::optional<QString> browser;
    QStringList ancestors; // one entry per examined ancestor, and at most one closing entry
};
// Walks up from the host program's process, at most six ancestors, passing over this program
// itself; the first ancestor whose program is a browser of the installer's table answers.
BrowserSearch findBrowser(pid_t hostProcessId);

} // namespace BrowserPeerCheck

} // namespace sayloom

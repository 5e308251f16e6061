#pragma once

#include <QString>

namespace sayloom {

// What the application and the browser host program agree on: the protocol version, the message
// limit, the names under which the browsers know the host, and where the application's socket is.
namespace BrowserBridge {

// The only value of "v" that either end accepts.
inline constexpr qint64 protocolVersion = 1;
// The longest message a reader accepts: the host's frame reader and the line readers on both ends
// of the socket.
inline constexpr qsizetype maxMessageBytes = 262144;
// The native-messaging host name under which the browsers know the host program; the host
// manifests carry it.
inline const QString hostName = QStringLiteral("ru.sayloom.bridge");
// The host program's file name; it lies beside the application's executable.
inline const QString helperExecutableName = QStringLiteral("SayloomBrowserBridge");
// The variable that names the host's socket path instead of the default one.
inline const QString socketVariable = QStringLiteral("SAYLOOM_BRIDGE_SOCKET");

// The folder of the socket and lock files: the application's runtime folder
// ($XDG_RUNTIME_DIR/sayloom). Computed on each use; nothing is created.
QString defaultDataDir();
// dataDir/browser.sock: the socket on which the application listens.
QString socketPath(const QString &dataDir);
// dataDir/browser.lock: the lock that lets one copy of the application at a time set the socket up.
QString lockPath(const QString &dataDir);

} // namespace BrowserBridge

} // namespace sayloom

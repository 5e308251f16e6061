#pragma once

#include "foundation/Error.h"

#include <QString>

namespace sayloom {

// Starting the application when the user logs in: an XDG autostart entry
// `$XDG_CONFIG_HOME/autostart/com.sayloom.app.desktop` (~/.config when the variable is unset) that
// starts this program's executable (the AppImage when running from one). The entry is the only
// state: launch at login is on while the file exists, starts our executable and is not hidden.
namespace LaunchAtLogin {

class LaunchAtLoginError : public Error {
public:
    using Error::Error;
};

QString entryPath();
// The executable the entry starts: `$APPIMAGE` when set, else this process's executable.
QString executablePath();
// The entry's text for an executable (its path quoted as the desktop entry format asks).
QByteArray entryText(const QString &executable);
// The argument of an Exec line for a path: quoted, with `"`, `` ` ``, `$` and `\` escaped.
QString quotedExecArgument(const QString &path);

bool isEnabled();
// On: writes the entry unless it is already on; off: removes it only while it is on. Throws
// LaunchAtLoginError with the reason when the entry cannot be written or removed.
void setEnabled(bool enabled);

} // namespace LaunchAtLogin

} // namespace sayloom

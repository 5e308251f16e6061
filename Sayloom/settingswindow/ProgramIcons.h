#pragma once

#include <QIcon>
#include <QMap>
#include <QString>

namespace sayloom {

// The icons of programs that use the microphone, by their binary's name: the icon their audio
// stream names, else the icon of the installed desktop entry whose Exec starts that binary.
namespace ProgramIcons {

// The "application.icon_name" of every recording stream of the sound server now, by binary; an
// empty map while the server cannot be reached. Blocks; call it off the main thread.
QMap<QString, QString> streamIconNames();
// The Icon value of the desktop entry (in the data folders' "applications") that starts `binary`;
// empty when none does. The folders are read once per run.
QString desktopEntryIconName(const QString &binary);
// An icon name or an icon file path made into an icon; a null icon when neither gives one.
QIcon iconNamed(const QString &nameOrPath);

} // namespace ProgramIcons

} // namespace sayloom

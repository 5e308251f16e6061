#pragma once

#include <QIcon>
#include <QString>

namespace sayloom {

// The icons of menu entries and keys, named as the design names them ("record.circle",
// "camera" …) and drawn from the desktop's icon theme; a name the theme lacks gives an empty icon,
// except the camera and the check mark of the screenshot keys, which are then drawn here.
namespace ShellSymbols {

// The theme icon names tried for a symbol name, best first.
QStringList themeNames(const QString &symbol);
QIcon icon(const QString &symbol);

} // namespace ShellSymbols

} // namespace sayloom

#pragma once

#include "projects/ProjectViewTexts.h"

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>

namespace sayloom {

class Project;

// Colours and symbols shared by the project tree's rows, headers and the colour picker.
namespace ProjectViewStyle {

// Palette colour `index` of people and projects.
QColor paletteColor(int index, const QPalette &palette);
// The project's own colour (its palette index).
QColor projectColor(const Project &project, const QPalette &palette);
QColor statusColor(ProjectViewTexts::StatusTint tint, const QPalette &palette);
// The highlight colour of the desktop's palette, which plays the system accent.
QColor accent(const QPalette &palette);

// A symbol of the project views ("folder.fill", "chevron.right", "list.bullet" …) drawn `size`
// pixels square in `color`; a null pixmap when the icon theme lacks it.
QPixmap symbol(const QString &name, const QColor &color, int size);
QIcon symbolIcon(const QString &name, const QColor &color, int size = 16);

} // namespace ProjectViewStyle

} // namespace sayloom

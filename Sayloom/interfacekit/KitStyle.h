#pragma once

#include "interfacekit/SpeakerPalette.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QString>

#include <optional>

class QWidget;

namespace sayloom {

// The application's colours on the widget palette: primary = WindowText, secondary =
// PlaceholderText, control background = Base; the dark appearance is a dark Window colour.
namespace KitColors {

bool isDark(const QPalette &palette);
// The accent colour of check marks, list markers, links, section tints and the play button.
QColor brandTeal(const QPalette &palette);
QColor primary(const QPalette &palette, double opacity = 1);
QColor secondary(const QPalette &palette, double opacity = 1);
QColor controlBackground(const QPalette &palette);
QColor speakerColor(const SpeakerColor &color, const QPalette &palette);
QColor withOpacity(QColor color, double opacity);
// Gives a label (or any text widget) its text colour.
void setTextColor(QWidget *widget, const QColor &color);

} // namespace KitColors

// A rounded panel filling the widget's rectangle, with an optional 1 px border inside its edge.
void paintPanel(QWidget *widget, double radius, const QColor &fill, const std::optional<QColor> &border);

// One table of text styles, scaled from the application font (its size plays the body size).
enum class TextStyle { body, callout, caption, title, title3 };
namespace TextStyles {

// Times that tick use these fonts as they are: the desktop's sans fonts (DejaVu Sans, Cantarell,
// Noto Sans) draw all digits at one width.
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);

} // namespace TextStyles

// The desktop's symbolic icons (adwaita-icon-theme), tinted.
namespace Symbols {

// The icon for a symbol name used across the program ("play.circle.fill", "calendar" …), drawn
// `size` pixels square in `color`; a null pixmap when the theme has no such icon.
QPixmap pixmap(const QString &symbol, const QColor &color, int size);

} // namespace Symbols

} // namespace sayloom

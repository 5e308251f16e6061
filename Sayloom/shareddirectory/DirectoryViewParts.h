#pragma once

#include "interfacekit/KitStyle.h"

#include <QColor>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

namespace sayloom::DirectoryViewParts {

// A label in a text style and colour, wrapping its lines.
QLabel *text(const QString &text, TextStyle style, const QColor &color, QWidget *parent);
// One of the directory views' symbols ("checkmark.circle", "lock" …) in the desktop's symbolic
// icons; a null pixmap when the theme has none.
QPixmap pixmap(const QString &symbol, const QColor &color, int size);
// A label showing one of the directory views' symbols ("checkmark.circle", "lock" …) in the
// desktop's symbolic icons; empty when the theme has none.
QLabel *symbol(const QString &symbol, const QColor &color, int size, QWidget *parent);
// A row of a symbol and a text, both in the colour.
QWidget *labelled(const QString &symbol, const QString &text, TextStyle style, const QColor &color, QWidget *parent);

QColor green();
QColor red();
QColor orange();

} // namespace sayloom::DirectoryViewParts

#pragma once

#include "foundation/Date.h"

#include <QString>

namespace sayloom {

// The most bytes of UTF-8 a file name may take on the file systems the archive is saved to.
inline constexpr qsizetype maximumFileNameBytes = 255;

// "<title> yyyy-MM-dd<extension>": every "/" and ":" of the title becomes "-", the date is the
// instant's calendar date in UTC. A title too long for the name to fit 255 bytes of UTF-8 is
// shortened at a user-perceived character boundary; the date and the extension stay whole.
QString exportFileName(const QString &title, Date date, const QString &extension);

} // namespace sayloom

#pragma once

#include "foundation/Date.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>

namespace sayloom {

// Dates written by ICU's formatter in a locale's own words, in a given time zone. Each kind of
// formatter is made once and shared; calls may come from any thread. An instant that cannot be
// written (not finite, far outside any calendar) gives the empty text.

// ICU's date and time styles; `none` leaves that half out.
enum class IcuDateStyle { none, shortStyle, medium, longStyle, full };

// The instant with an explicit pattern ("EEEE, d MMMM yyyy 'г.', HH:mm", "d MMMM", "HH:mm" ...).
QString icuPatternText(const QString &pattern, Date date, const QTimeZone &zone, const QByteArray &locale = "ru_RU");
// The instant in the locale's styles ("17 дек. 2026 г., 10:30" for medium date and short time).
QString icuStyleText(IcuDateStyle dateStyle, IcuDateStyle timeStyle, Date date, const QTimeZone &zone,
                     const QByteArray &locale = "ru_RU");
// The instant with the locale's best pattern for a skeleton ("yMMMd", "yMMMdHHmm" ...).
QString icuSkeletonText(const QString &skeleton, Date date, const QTimeZone &zone, const QByteArray &locale = "ru_RU");

} // namespace sayloom

#pragma once

#include <QString>

namespace sayloom {

// Short Russian texts for byte and character counts. Sizes use decimal steps of 1000 with the
// units "Б", "КБ", "МБ", "ГБ", "ТБ", "ПБ", a decimal comma and a no-break space before the unit.
namespace ByteSizeText {

// "0 Б" (ordinary space) for counts below 1; otherwise "999 Б", "1,0 КБ", "1,5 КБ", "25 МБ" ...
QString format(qint64 bytes);
// "1 символ", "2 символа", "1 001 символ" (grouped with no-break spaces).
QString characterCount(qint64 count);
// Digits grouped by three with no-break spaces; negatives with the minus sign U+2212.
QString groupedInteger(qint64 value);

} // namespace ByteSizeText

} // namespace sayloom

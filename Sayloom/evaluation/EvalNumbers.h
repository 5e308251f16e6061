#pragma once

#include <QString>

// Numbers in the texts of the evaluation commands: the shortest decimal form that reads back to
// the same value, with ".0" after a whole number (3.0, 1.5, 0.75); a 32-bit value in the shortest
// form of the 32-bit value (0.45, not 0.449999988). C locale.
namespace sayloom::EvalHarness {

QString decimalText(double value);
QString decimalText(float value);

} // namespace sayloom::EvalHarness

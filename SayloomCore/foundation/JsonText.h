#pragma once

#include <QByteArray>
#include <QString>

// Pieces of the compact JSON our stored and journal files are written in: texts as UTF-8 with
// only what JSON requires escaped (and, where asked, the solidus), numbers in their shortest form
// that reads back to the same double, whole values without a fraction.
namespace sayloom::JsonText {

// Appends the text in quotation marks.
void appendString(QByteArray &out, const QString &text, bool escapeSolidus);
// Appends the number; false (nothing appended) when it is not finite.
bool appendNumber(QByteArray &out, double value);
void appendBool(QByteArray &out, bool value);

} // namespace sayloom::JsonText

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace sayloom::LLMText {

// Bytes as UTF-8 text; the empty text when they are not valid UTF-8.
QString decodeUtf8(const QByteArray &bytes);

// White space other than line breaks removed at both ends.
QString trimmedHorizontally(QStringView text);

// The text from the first "{" through the last "}", or the whole text when there is no "{" before
// a "}".
QString outerObject(const QString &text);

} // namespace sayloom::LLMText

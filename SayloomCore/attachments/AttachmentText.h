#pragma once

#include <QString>
#include <QStringView>

namespace sayloom {

// What kind of text a material holds, told by its file's extension.
namespace AttachmentText {

enum class Kind { markdown, plainText, pdf, word, presentation, spreadsheet, image, other };

// The kind of an extension (without the dot), in any case.
Kind kind(QStringView extension);
QString rawValue(Kind kind);   // "markdown", "plainText", …
QString title(Kind kind);      // "Заметка", "Текст", …

} // namespace AttachmentText

} // namespace sayloom

#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>

namespace sayloom {

// What the application knows about an attached file from its name: its kind, by extension.
namespace AttachmentText {

// The kind of an attached file. Its raw value is the case name.
enum class Kind { markdown, plainText, pdf, word, presentation, spreadsheet, image, other };

// The extensions (lower case, no dot) of the kinds that have several.
const QSet<QString> &markdownExtensions();   // md, markdown, mdown, mdx
const QSet<QString> &plainTextExtensions();  // txt, text, log, csv ... srt, vtt (22)
const QSet<QString> &imageExtensions();      // png, jpg, jpeg, gif, heic, tiff, bmp, webp

// The kind of an extension, compared exactly after lower-casing (no dot, no trimming); every
// extension no kind names, and none, is `other`.
Kind kindFromExtension(QStringView extension);

QString rawValue(Kind kind);
std::optional<Kind> kindFromRawValue(QStringView text);
QString displayName(Kind kind);  // "Заметка", "Текст", "PDF", "Документ Word", "Презентация", "Таблица", "Изображение", "Файл"
QString symbolName(Kind kind);   // the icon's name in the system symbol set
bool isEditableText(Kind kind);  // markdown and plain text: files the application edits itself
bool isDocument(Kind kind);      // pdf, word, presentation, spreadsheet: opened only when documents are read

} // namespace AttachmentText

inline size_t qHash(AttachmentText::Kind kind, size_t seed = 0)
{
    return ::qHash(int(kind), seed);
}

} // namespace sayloom

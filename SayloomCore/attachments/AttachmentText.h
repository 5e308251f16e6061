#pragma once

#include "records/Attachment.h"

#include <QSet>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace sayloom {

// What the application knows about an attached file: its kind, by extension, and its text.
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

// The text taken from a file. `text` is non-empty exactly when `outcome` is `ok`.
struct Result {
    QString text;
    Attachment::Extraction outcome = Attachment::Extraction::empty;
    bool truncated = false;
    bool operator==(const Result &) const = default;
};

inline constexpr qsizetype maxCharacters = 150000;                // cap of the text, in graphemes
inline constexpr qint64 maxFileBytes = 64 * 1024 * 1024;          // larger files are not read
inline constexpr qint64 maxOtherFileBytes = 8 * 1024 * 1024;      // larger files of kind `other` are not examined
inline constexpr qsizetype textSampleCharacters = 4000;           // what `looksLikeText` examines

// The text of a file. `fileExtension`, when given, replaces the file name's own; with
// `readDocuments` false PDF and office files stay unopened (`skipped`). Never throws; reads on the
// calling thread.
Result extract(const QString &path, const std::optional<QString> &fileExtension, bool readDocuments);
// Changes when the file's size or modification time changes: "<size>-<microseconds>".
QString signature(const QString &path);

// The whole file decoded as UTF-8, else Windows-1251, else Latin-1; none only on a read error.
std::optional<QString> readTextFile(const QString &path);
// Bytes decoded as UTF-8, else Windows-1251; none when neither fits.
std::optional<QString> decodeText(const QByteArray &bytes);
// Fewer than one control character per hundred in the first 4,000 characters, and no NUL.
bool looksLikeText(const QString &text);
// Tidies a text and cuts it to `maxCharacters`.
Result finish(const QString &text);
// The text of a PDF page by page; none when the file does not open as a PDF.
std::optional<QString> pdfText(const QString &path);

// Reads a PDF or office file (kind by the lower-case extension) in this process.
Result readDocument(const QString &path, const QString &fileExtension);
// Where `extract` sends PDF and office files once documents may be read. The application sets a
// reader that runs `readDocument` in a child process under limits; unset, it runs in-process.
using DocumentReader = std::function<Result(const QString &path, const QString &fileExtension)>;
void setDocumentReader(DocumentReader reader);

} // namespace AttachmentText

inline size_t qHash(AttachmentText::Kind kind, size_t seed = 0)
{
    return ::qHash(int(kind), seed);
}

} // namespace sayloom

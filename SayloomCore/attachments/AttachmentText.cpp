#include "attachments/AttachmentText.h"

#include <array>

using namespace Qt::StringLiterals;

namespace sayloom::AttachmentText {

namespace {

struct KindRow {
    Kind kind;
    QStringView raw;
    QStringView displayName;
    QStringView symbolName;
};

constexpr std::array<KindRow, 8> kindRows = {{
    {Kind::markdown, u"markdown", u"Заметка", u"note.text"},
    {Kind::plainText, u"plainText", u"Текст", u"doc.plaintext"},
    {Kind::pdf, u"pdf", u"PDF", u"doc.richtext"},
    {Kind::word, u"word", u"Документ Word", u"doc.text"},
    {Kind::presentation, u"presentation", u"Презентация", u"rectangle.on.rectangle"},
    {Kind::spreadsheet, u"spreadsheet", u"Таблица", u"tablecells"},
    {Kind::image, u"image", u"Изображение", u"photo"},
    {Kind::other, u"other", u"Файл", u"doc"},
}};

const KindRow &row(Kind kind)
{
    return kindRows[size_t(kind)];
}

} // namespace

const QSet<QString> &markdownExtensions()
{
    static const QSet<QString> extensions = {u"md"_s, u"markdown"_s, u"mdown"_s, u"mdx"_s};
    return extensions;
}

const QSet<QString> &plainTextExtensions()
{
    static const QSet<QString> extensions = {u"txt"_s,  u"text"_s, u"log"_s,  u"csv"_s,  u"tsv"_s,  u"json"_s,
                                             u"yaml"_s, u"yml"_s,  u"xml"_s,  u"html"_s, u"htm"_s,  u"swift"_s,
                                             u"py"_s,   u"js"_s,   u"ts"_s,   u"sh"_s,   u"sql"_s,  u"ini"_s,
                                             u"conf"_s, u"toml"_s, u"srt"_s,  u"vtt"_s};
    return extensions;
}

const QSet<QString> &imageExtensions()
{
    static const QSet<QString> extensions = {u"png"_s, u"jpg"_s,  u"jpeg"_s, u"gif"_s,
                                             u"heic"_s, u"tiff"_s, u"bmp"_s,  u"webp"_s};
    return extensions;
}

Kind kindFromExtension(QStringView extension)
{
    const QString lower = extension.toString().toLower();
    if (markdownExtensions().contains(lower))
        return Kind::markdown;
    if (plainTextExtensions().contains(lower))
        return Kind::plainText;
    if (lower == u"pdf")
        return Kind::pdf;
    if (lower == u"docx")
        return Kind::word;
    if (lower == u"pptx")
        return Kind::presentation;
    if (lower == u"xlsx")
        return Kind::spreadsheet;
    if (imageExtensions().contains(lower))
        return Kind::image;
    return Kind::other;
}

QString rawValue(Kind kind)
{
    return row(kind).raw.toString();
}

std::optional<Kind> kindFromRawValue(QStringView text)
{
    for (const KindRow &candidate : kindRows) {
        if (candidate.raw == text)
            return candidate.kind;
    }
    return std::nullopt;
}

QString displayName(Kind kind)
{
    return row(kind).displayName.toString();
}

QString symbolName(Kind kind)
{
    return row(kind).symbolName.toString();
}

bool isEditableText(Kind kind)
{
    return kind == Kind::markdown || kind == Kind::plainText;
}

bool isDocument(Kind kind)
{
    return kind == Kind::pdf || kind == Kind::word || kind == Kind::presentation || kind == Kind::spreadsheet;
}

} // namespace sayloom::AttachmentText

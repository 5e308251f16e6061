#include "AttachmentText.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace sayloom {

AttachmentText::Kind AttachmentText::kind(QStringView extension)
{
    static const QStringList markdown{u"md"_s, u"markdown"_s, u"mdown"_s, u"mkd"_s};
    static const QStringList plainText{u"txt"_s, u"text"_s, u"log"_s, u"csv"_s, u"tsv"_s, u"json"_s, u"xml"_s, u"yaml"_s, u"yml"_s};
    static const QStringList images{u"png"_s, u"jpg"_s, u"jpeg"_s, u"gif"_s, u"heic"_s, u"heif"_s, u"webp"_s, u"tif"_s, u"tiff"_s, u"bmp"_s};
    const QString lower = extension.toString().toLower();
    if (markdown.contains(lower))
        return Kind::markdown;
    if (plainText.contains(lower))
        return Kind::plainText;
    if (lower == u"pdf")
        return Kind::pdf;
    if (lower == u"docx")
        return Kind::word;
    if (lower == u"pptx")
        return Kind::presentation;
    if (lower == u"xlsx")
        return Kind::spreadsheet;
    if (images.contains(lower))
        return Kind::image;
    return Kind::other;
}

QString AttachmentText::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::markdown: return u"markdown"_s;
    case Kind::plainText: return u"plainText"_s;
    case Kind::pdf: return u"pdf"_s;
    case Kind::word: return u"word"_s;
    case Kind::presentation: return u"presentation"_s;
    case Kind::spreadsheet: return u"spreadsheet"_s;
    case Kind::image: return u"image"_s;
    case Kind::other: return u"other"_s;
    }
    return {};
}

QString AttachmentText::title(Kind kind)
{
    switch (kind) {
    case Kind::markdown: return u"Заметка"_s;
    case Kind::plainText: return u"Текст"_s;
    case Kind::pdf: return u"PDF"_s;
    case Kind::word: return u"Документ Word"_s;
    case Kind::presentation: return u"Презентация"_s;
    case Kind::spreadsheet: return u"Таблица"_s;
    case Kind::image: return u"Изображение"_s;
    case Kind::other: return u"Файл"_s;
    }
    return {};
}

} // namespace sayloom

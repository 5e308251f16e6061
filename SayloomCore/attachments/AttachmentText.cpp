#include "attachments/AttachmentText.h"

#include "attachments/OfficeDocumentText.h"
#include "attachments/ZipArchive.h"
#include "foundation/UnicodeText.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QStringDecoder>

#include <array>
#include <cmath>

#include <iconv.h>
#include <sys/stat.h>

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

namespace {

std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Mapped where the file system allows it; read otherwise.
    if (file.size() > 0) {
        if (uchar *mapped = file.map(0, file.size())) {
            QByteArray bytes(reinterpret_cast<const char *>(mapped), qsizetype(file.size()));
            file.unmap(mapped);
            return bytes;
        }
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Windows-1251 through the C library's converter, which leaves 0x98 undefined: such bytes make
// the decoding fail.
std::optional<QString> decodeWindows1251(const QByteArray &bytes)
{
    iconv_t converter = iconv_open("UTF-8", "WINDOWS-1251");
    if (converter == iconv_t(-1))
        return std::nullopt;
    QByteArray output(bytes.size() * 3 + 4, Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *out = output.data();
    size_t outLeft = size_t(output.size());
    const size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (converted == size_t(-1) || inLeft != 0)
        return std::nullopt;
    output.truncate(output.size() - qsizetype(outLeft));
    return QString::fromUtf8(output);
}

struct FileFacts {
    bool exists = false;
    std::optional<qint64> size;
    std::optional<qint64> modifiedMicroseconds;
};

FileFacts fileFacts(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    const double seconds = double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9;
    return FileFacts{true, qint64(status.st_size), qint64(std::llround(seconds * 1e6))};
}

QMutex &documentReaderMutex()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<const DocumentReader> &documentReaderSlot()
{
    static std::shared_ptr<const DocumentReader> reader;
    return reader;
}

std::shared_ptr<const DocumentReader> currentDocumentReader()
{
    const QMutexLocker lock(&documentReaderMutex());
    return documentReaderSlot();
}

} // namespace

std::optional<QString> decodeText(const QByteArray &bytes)
{
    if (auto text = decodeUtf8(bytes))
        return text;
    return decodeWindows1251(bytes);
}

std::optional<QString> readTextFile(const QString &path)
{
    const auto bytes = readWholeFile(path);
    if (!bytes)
        return std::nullopt;
    if (auto text = decodeText(*bytes))
        return text;
    return QString::fromLatin1(*bytes);
}

bool looksLikeText(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QString sample = leadingGraphemes(text, textSampleCharacters);
    qsizetype scalars = 0;
    qsizetype controls = 0;
    for (const char32_t value : sample.toUcs4()) {
        ++scalars;
        if (value == 0)
            return false;
        if (value < 0x20 && value != u'\t' && value != u'\n' && value != u'\r')
            ++controls;
    }
    return controls * 100 < scalars;
}

Result finish(const QString &text)
{
    const QString tidied = OfficeDocumentText::normalize(text);
    if (tidied.isEmpty())
        return Result{QString(), Attachment::Extraction::empty, false};
    const QString cut = leadingGraphemes(tidied, maxCharacters);
    return Result{cut, Attachment::Extraction::ok, cut.size() < tidied.size()};
}

std::optional<QString> pdfText(const QString &path)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return std::nullopt;
    QString text;
    qint64 running = 0;
    for (int page = 0; page < document.pageCount(); ++page) {
        const QString pageText = document.getAllText(page).text();
        if (pageText.isEmpty())
            continue;
        text += pageText;
        qint64 count = graphemeCount(pageText);
        if (!pageText.endsWith(u'\n')) {
            text += u'\n';
            ++count;
        }
        running += count;
        if (running > maxCharacters)
            break;
    }
    return text;
}

Result readDocument(const QString &path, const QString &fileExtension)
{
    using Extraction = Attachment::Extraction;
    const auto outcome = [](Extraction value) { return Result{QString(), value, false}; };
    const QString extension = fileExtension.toLower();
    if (kindFromExtension(extension) == Kind::pdf) {
        const auto text = pdfText(path);
        return text ? finish(*text) : outcome(Extraction::failed);
    }
    const auto bytes = readWholeFile(path);
    if (!bytes)
        return outcome(Extraction::failed);
    if (const auto text = OfficeDocumentText::text(*bytes, extension))
        return finish(*text);
    // Bytes that do not open as a package failed; a package that held no text is empty.
    const auto archive = ZipArchive::fromData(*bytes);
    if (!archive || archive->entries().isEmpty())
        return outcome(Extraction::failed);
    return outcome(Extraction::empty);
}

void setDocumentReader(DocumentReader reader)
{
    const QMutexLocker lock(&documentReaderMutex());
    documentReaderSlot() = reader ? std::make_shared<const DocumentReader>(std::move(reader)) : nullptr;
}

Result extract(const QString &path, const std::optional<QString> &fileExtension, bool readDocuments)
{
    using Extraction = Attachment::Extraction;
    const auto outcome = [](Extraction value) { return Result{QString(), value, false}; };
    const QString extension = (fileExtension ? *fileExtension : QFileInfo(path).suffix()).toLower();
    const FileFacts facts = fileFacts(path);
    const qint64 size = facts.size.value_or(0);
    if (!facts.exists)
        return outcome(Extraction::failed);
    if (size > maxFileBytes)
        return outcome(Extraction::unsupported);
    switch (kindFromExtension(extension)) {
    case Kind::markdown:
    case Kind::plainText: {
        const auto text = readTextFile(path);
        return text ? finish(*text) : outcome(Extraction::failed);
    }
    case Kind::pdf:
    case Kind::word:
    case Kind::presentation:
    case Kind::spreadsheet: {
        if (!readDocuments)
            return outcome(Extraction::skipped);
        const std::shared_ptr<const DocumentReader> reader = currentDocumentReader();
        return reader ? (*reader)(path, extension) : readDocument(path, extension);
    }
    case Kind::image:
        return outcome(Extraction::unsupported);
    case Kind::other: {
        if (size > maxOtherFileBytes)
            return outcome(Extraction::unsupported);
        const auto text = readTextFile(path);
        if (!text || !looksLikeText(*text))
            return outcome(Extraction::unsupported);
        return finish(*text);
    }
    }
    return outcome(Extraction::unsupported);
}

QString signature(const QString &path)
{
    const FileFacts facts = fileFacts(path);
    return QString::number(facts.size.value_or(-1)) + u'-' + QString::number(facts.modifiedMicroseconds.value_or(-1000000));
}

} // namespace sayloom::AttachmentText

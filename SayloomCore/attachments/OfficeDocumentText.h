#pragma once

#include "attachments/ZipArchive.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QXmlStreamAttributes>

#include <optional>

namespace sayloom {

// Plain text of Word documents, presentations and workbooks (docx, pptx, xlsx): the XML parts that
// carry text, read by events with fixed Russian headings. Files come from anywhere, so one read
// budget bounds every part a document opens.
namespace OfficeDocumentText {

// The budget over the declared sizes of every part one document tries.
inline constexpr qint64 maxReadBytes = 32 * 1024 * 1024;
// The highest column number of a worksheet row.
inline constexpr int maxColumns = 16384;
// At most this many slide or sheet parts are read; the rest get the over-budget note.
inline constexpr int maxParts = 2000;
// Rows a sheet keeps.
inline constexpr int maxSheetRows = 5000;
// Sheet text is built up to this many characters (the caller's cap).
inline constexpr qsizetype maxSheetTextCharacters = 150000;

struct SheetRef {
    QString name;
    QString path;
};

// The text of a package of the given lower-case extension ("docx", "pptx", "xlsx"); none when the
// bytes are no package, the extension is another, or no part gives text.
std::optional<QString> text(const QByteArray &bytes, const QString &fileExtension);

std::optional<QString> wordText(const ZipArchive &archive);
std::optional<QString> presentationText(const ZipArchive &archive);
std::optional<QString> spreadsheetText(const ZipArchive &archive);

// No-break spaces become spaces, lines lose spaces and carriage returns at both ends, runs of
// empty lines shrink to one, and the whole loses white space at both ends.
QString normalize(const QString &text);
// Bijective base-26 column number of a cell reference's leading letters, capped at 16,384.
int columnIndex(const QString &reference);

// Collects the character data of chosen elements (names as written, prefix included).
class XMLTextCollector {
public:
    XMLTextCollector(QSet<QString> textElements, QSet<QString> breakElements, QHash<QString, QString> emptyElements);
    void start(const QString &name);
    void end(const QString &name);
    void characters(QStringView text);
    const QString &buffer() const { return m_buffer; }

private:
    QSet<QString> m_textElements;
    QSet<QString> m_breakElements;
    QHash<QString, QString> m_emptyElements;
    QString m_buffer;
    int m_depth = 0;
};

// Runs an event parse over one XML part, namespaces unresolved; a document type declaration ends
// the part (its entities are never expanded). True when the part parsed to its end.
struct XmlEvents {
    std::function<void(const QString &name, const QXmlStreamAttributes &attributes)> start;
    std::function<void(const QString &name)> end;
    std::function<void(QStringView text)> characters;
};
bool runParser(const QByteArray &bytes, const XmlEvents &events);

} // namespace OfficeDocumentText

} // namespace sayloom

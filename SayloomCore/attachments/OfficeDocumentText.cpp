#include "attachments/OfficeDocumentText.h"

#include "foundation/UnicodeText.h"

#include <QMap>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace sayloom::OfficeDocumentText {

namespace {

const QString slidesOverBudgetNote = u"…[остальные слайды не прочитаны: документ превысил допустимый объём]"_s;
const QString sheetsOverBudgetNote = u"…[остальные листы не прочитаны: документ превысил допустимый объём]"_s;
const QString rowsCutNote = u"…[остальные строки листа обрезаны по объёму]"_s;

// The bytes that one document may still decompress, counted over the declared sizes of the parts
// it tries (a part that fails to read counts as well).
class ReadBudget {
public:
    bool exhausted() const { return m_remaining <= 0; }
    // Takes a part that must fit whole (main, shared strings, workbook, relationships).
    bool takeWhole(const ZipArchive::Entry &entry)
    {
        if (entry.uncompressedSize < 0 || entry.uncompressedSize > m_remaining)
            return false;
        m_remaining -= entry.uncompressedSize;
        return true;
    }
    // Takes a slide or sheet part: tested before, read whole even when it passes the budget.
    void takeListed(const ZipArchive::Entry &entry) { m_remaining -= std::max<qint64>(entry.uncompressedSize, 0); }

private:
    qint64 m_remaining = maxReadBytes;
};

// Entries by name; the first of a name wins.
QHash<QString, ZipArchive::Entry> indexByName(const QList<ZipArchive::Entry> &entries)
{
    QHash<QString, ZipArchive::Entry> index;
    for (const ZipArchive::Entry &entry : entries) {
        if (!index.contains(entry.name))
            index.insert(entry.name, entry);
    }
    return index;
}

std::optional<QByteArray> readWhole(const ZipArchive &archive, const QHash<QString, ZipArchive::Entry> &index,
                                    const QString &name, ReadBudget &budget)
{
    const auto found = index.constFind(name);
    if (found == index.cend() || !budget.takeWhole(*found))
        return std::nullopt;
    return archive.extract(*found);
}

QString trimmedText(QStringView text)
{
    return text.trimmed().toString();
}

QString lastPathComponent(const QString &name)
{
    return name.mid(name.lastIndexOf(u'/') + 1);
}

// The decimal number of a run of ASCII digits; none for anything else or out of range.
std::optional<qint64> decimalInteger(QStringView text, bool allowSign)
{
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    qsizetype at = 0;
    if (allowSign && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        at = 1;
    }
    if (at >= text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; at < text.size(); ++at) {
        const QChar c = text[at];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// A sheet row kept sparse: its logical length and the cells that hold text, by position.
struct SparseRow {
    qsizetype length = 0;
    QMap<qsizetype, QString> cells;
};

} // namespace

bool runParser(const QByteArray &bytes, const XmlEvents &events)
{
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (events.start)
                events.start(reader.qualifiedName().toString(), reader.attributes());
            break;
        case QXmlStreamReader::EndElement:
            if (events.end)
                events.end(reader.qualifiedName().toString());
            break;
        case QXmlStreamReader::Characters:
            if (events.characters)
                events.characters(reader.text());
            break;
        case QXmlStreamReader::DTD:
            // Declared entities could expand without bound: the part ends here.
            return false;
        case QXmlStreamReader::Invalid:
            return false;
        default:
            break;
        }
    }
    return !reader.hasError();
}

XMLTextCollector::XMLTextCollector(QSet<QString> textElements, QSet<QString> breakElements,
                                   QHash<QString, QString> emptyElements)
    : m_textElements(std::move(textElements)), m_breakElements(std::move(breakElements)),
      m_emptyElements(std::move(emptyElements))
{
}

void XMLTextCollector::start(const QString &name)
{
    const auto empty = m_emptyElements.constFind(name);
    if (empty != m_emptyElements.cend())
        m_buffer += *empty;
    if (m_textElements.contains(name))
        ++m_depth;
}

void XMLTextCollector::end(const QString &name)
{
    if (m_textElements.contains(name))
        m_depth = std::max(0, m_depth - 1);
    if (m_breakElements.contains(name))
        m_buffer += u'\n';
}

void XMLTextCollector::characters(QStringView text)
{
    if (m_depth > 0)
        m_buffer += text;
}

QString normalize(const QString &text)
{
    const QStringList lines = text.split(u'\n');
    QStringList kept;
    kept.reserve(lines.size());
    bool previousEmpty = false;
    for (QString line : lines) {
        line.replace(QChar(0x00A0), u' ');
        qsizetype start = 0;
        qsizetype end = line.size();
        while (start < end && (line[start] == u' ' || line[start] == u'\r'))
            ++start;
        while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\r'))
            --end;
        line = line.mid(start, end - start);
        if (line.isEmpty()) {
            if (previousEmpty)
                continue;
            previousEmpty = true;
        } else {
            previousEmpty = false;
        }
        kept.append(line);
    }
    return kept.join(u'\n').trimmed();
}

int columnIndex(const QString &reference)
{
    const QString upper = reference.toUpper();
    int value = 0;
    int letters = 0;
    for (const QChar c : upper) {
        if (c < u'A' || c > u'Z')
            break;
        if (++letters == 4)
            return maxColumns;
        value = value * 26 + (c.unicode() - u'A' + 1);
    }
    return std::min(value, maxColumns);
}

std::optional<QString> wordText(const ZipArchive &archive)
{
    ReadBudget budget;
    const auto bytes = readWhole(archive, indexByName(archive.entries()), u"word/document.xml"_s, budget);
    if (!bytes)
        return std::nullopt;
    QString buffer;
    bool insideText = false;
    int tableDepth = 0;
    XmlEvents events;
    events.start = [&](const QString &name, const QXmlStreamAttributes &) {
        if (name == u"w:t")
            insideText = true;
        else if (name == u"w:tbl")
            ++tableDepth;
        else if (name == u"w:tab")
            buffer += u'\t';
        else if (name == u"w:br" || name == u"w:cr")
            buffer += u'\n';
    };
    events.end = [&](const QString &name) {
        if (name == u"w:t") {
            insideText = false;
        } else if (name == u"w:p") {
            buffer += tableDepth <= 0 ? u'\n' : u' ';
        } else if (name == u"w:tc") {
            while (buffer.endsWith(u' '))
                buffer.chop(1);
            buffer += u'\t';
        } else if (name == u"w:tr") {
            while (buffer.endsWith(u'\t') || buffer.endsWith(u' '))
                buffer.chop(1);
            buffer += u'\n';
        } else if (name == u"w:tbl") {
            tableDepth = std::max(0, tableDepth - 1);
            buffer += u'\n';
        }
    };
    events.characters = [&](QStringView text) {
        if (insideText)
            buffer += text;
    };
    if (!runParser(*bytes, events) && buffer.isEmpty())
        return std::nullopt;
    return normalize(buffer);
}

std::optional<QString> presentationText(const ZipArchive &archive)
{
    struct Slide {
        ZipArchive::Entry entry;
        qint64 number;
    };
    QList<Slide> slides;
    for (const ZipArchive::Entry &entry : archive.entries()) {
        if (!entry.name.startsWith(u"ppt/slides/slide") || !entry.name.endsWith(u".xml"))
            continue;
        const QString tail = lastPathComponent(entry.name).mid(5);
        qsizetype run = 0;
        while (run < tail.size() && tail[run].isNumber())
            ++run;
        if (const auto number = decimalInteger(QStringView(tail).left(run), false))
            slides.append(Slide{entry, *number});
    }
    std::stable_sort(slides.begin(), slides.end(), [](const Slide &a, const Slide &b) { return a.number < b.number; });

    // Which slides are read follows from the declared sizes alone, so the parts are read in one pass.
    ReadBudget budget;
    QList<ZipArchive::Entry> chosen;
    bool cut = false;
    for (const Slide &slide : slides) {
        if (budget.exhausted() || chosen.size() >= maxParts) {
            cut = true;
            break;
        }
        budget.takeListed(slide.entry);
        chosen.append(slide.entry);
    }
    QHash<int, QString> texts;
    archive.extractEach(chosen, [&](const ZipArchive::Entry &entry, const std::optional<QByteArray> &bytes) {
        if (!bytes)
            return;
        XMLTextCollector collector({u"a:t"_s}, {u"a:p"_s}, {{u"a:br"_s, u"\n"_s}});
        runParser(*bytes, {[&](const QString &name, const QXmlStreamAttributes &) { collector.start(name); },
                           [&](const QString &name) { collector.end(name); },
                           [&](QStringView text) { collector.characters(text); }});
        texts.insert(entry.index, normalize(collector.buffer()));
    });
    QStringList blocks;
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        const auto found = texts.constFind(chosen[i].index);
        if (found == texts.cend())
            continue;
        blocks.append(u"## Слайд "_s + QString::number(slides[i].number) + u'\n'
                      + (found->isEmpty() ? u"(без текста)"_s : *found));
    }
    if (cut)
        blocks.append(slidesOverBudgetNote);
    if (blocks.isEmpty())
        return std::nullopt;
    return blocks.join(u"\n\n"_s);
}

namespace {

std::optional<QList<QString>> sharedStrings(const QByteArray &bytes)
{
    QList<QString> strings;
    QString current;
    bool insideItem = false;
    bool insideText = false;
    XmlEvents events;
    events.start = [&](const QString &name, const QXmlStreamAttributes &) {
        if (name == u"si") {
            insideItem = true;
            current.clear();
        } else if (name == u"t") {
            insideText = insideItem;
        }
    };
    events.end = [&](const QString &name) {
        if (name == u"si") {
            strings.append(current);
            insideItem = false;
        } else if (name == u"t") {
            insideText = false;
        }
    };
    events.characters = [&](QStringView text) {
        if (insideText)
            current += text;
    };
    if (!runParser(bytes, events) && strings.isEmpty())
        return std::nullopt;
    return strings;
}

QList<SheetRef> sheetRefs(const ZipArchive &archive, const QHash<QString, ZipArchive::Entry> &index,
                          const QList<ZipArchive::Entry> &entries, ReadBudget &budget)
{
    QList<SheetRef> refs;
    std::optional<QByteArray> workbook;
    std::optional<QByteArray> relationships;
    if (index.contains(u"xl/workbook.xml"_s) && index.contains(u"xl/_rels/workbook.xml.rels"_s)) {
        workbook = readWhole(archive, index, u"xl/workbook.xml"_s, budget);
        relationships = readWhole(archive, index, u"xl/_rels/workbook.xml.rels"_s, budget);
    }
    if (workbook && relationships) {
        struct Sheet {
            QString name;
            QString id;
        };
        QList<Sheet> sheets;
        runParser(*workbook, {[&](const QString &name, const QXmlStreamAttributes &attributes) {
                                  if (name != u"sheet" || attributes.isEmpty())
                                      return;
                                  const QString sheetName = attributes.hasAttribute(u"name"_s)
                                                                ? attributes.value(u"name"_s).toString()
                                                                : u"Лист"_s;
                                  QString id;
                                  if (attributes.hasAttribute(u"r:id"_s))
                                      id = attributes.value(u"r:id"_s).toString();
                                  else if (attributes.hasAttribute(u"id"_s))
                                      id = attributes.value(u"id"_s).toString();
                                  else
                                      return;
                                  sheets.append(Sheet{sheetName, id});
                              },
                              {},
                              {}});
        QHash<QString, QString> targets;
        runParser(*relationships, {[&](const QString &name, const QXmlStreamAttributes &attributes) {
                                       if (name == u"Relationship" && attributes.hasAttribute(u"Id"_s)
                                           && attributes.hasAttribute(u"Target"_s))
                                           targets.insert(attributes.value(u"Id"_s).toString(),
                                                          attributes.value(u"Target"_s).toString());
                                   },
                                   {},
                                   {}});
        for (const Sheet &sheet : sheets) {
            const auto target = targets.constFind(sheet.id);
            if (target == targets.cend())
                continue;
            QString path = *target;
            if (path.startsWith(u'/'))
                path = path.mid(1);
            else if (!path.startsWith(u"xl/"))
                path = u"xl/"_s + path;
            refs.append(SheetRef{sheet.name, path});
        }
        if (!refs.isEmpty())
            return refs;
    }
    QStringList names;
    for (const ZipArchive::Entry &entry : entries) {
        if (entry.name.startsWith(u"xl/worksheets/") && entry.name.endsWith(u".xml"))
            names.append(entry.name);
    }
    std::sort(names.begin(), names.end(), plainStringLess);
    for (qsizetype i = 0; i < names.size(); ++i)
        refs.append(SheetRef{u"Лист "_s + QString::number(i + 1), names[i]});
    return refs;
}

// One sheet's text from its part: none when the part does not parse at all.
std::optional<QString> sheetText(const QByteArray &bytes, const QList<QString> &strings)
{
    QList<SparseRow> rows;
    SparseRow row;
    QString cellType;
    int cellColumn = 0;
    QString value;
    bool insideValue = false;
    bool truncated = false;
    XmlEvents events;
    events.start = [&](const QString &name, const QXmlStreamAttributes &attributes) {
        if (name == u"row") {
            row = SparseRow();
        } else if (name == u"c") {
            cellType = attributes.value(u"t"_s).toString();
            cellColumn = columnIndex(attributes.value(u"r"_s).toString());
            value.clear();
        } else if (name == u"v" || name == u"t") {
            insideValue = true;
        }
    };
    events.end = [&](const QString &name) {
        if (name == u"v" || name == u"t") {
            insideValue = false;
        } else if (name == u"c") {
            QString cell = value;
            if (cellType == u"s" && !value.isEmpty()) {
                const auto position = decimalInteger(value, true);
                if (position && *position >= 0 && *position < strings.size())
                    cell = strings[qsizetype(*position)];
            }
            if (cellColumn >= 1)
                row.length = std::max<qsizetype>(row.length, std::min(cellColumn, maxColumns) - 1);
            const QString trimmed = trimmedText(cell);
            if (!trimmed.isEmpty())
                row.cells.insert(row.length, trimmed);
            ++row.length;
            value.clear();
        } else if (name == u"row") {
            if (truncated)
                return;
            if (rows.size() >= maxSheetRows) {
                truncated = true;
                return;
            }
            rows.append(std::move(row));
            row = SparseRow();
        }
    };
    events.characters = [&](QStringView text) {
        if (insideValue)
            value += text;
    };
    const bool complete = runParser(bytes, events);
    if (!complete && rows.isEmpty())
        return std::nullopt;
    if (complete && truncated) {
        SparseRow note;
        note.cells.insert(0, rowsCutNote);
        note.length = 1;
        rows.append(note);
    }
    // Built with the leading white space already left out and only up to the caller's cap, so a
    // sheet of padded far-right cells never becomes a huge text.
    QString result;
    auto add = [&](QStringView piece) {
        if (result.isEmpty()) {
            qsizetype start = 0;
            while (start < piece.size() && piece[start].isSpace())
                ++start;
            piece = piece.mid(start);
        }
        result += piece.left(std::max<qsizetype>(0, maxSheetTextCharacters + 1 - result.size()));
    };
    auto addTabs = [&](qsizetype count) {
        if (result.isEmpty() || count <= 0)
            return;
        count = std::min(count, std::max<qsizetype>(0, maxSheetTextCharacters + 1 - result.size()));
        result += QString(count, u'\t');
    };
    for (qsizetype r = 0; r < rows.size() && result.size() <= maxSheetTextCharacters; ++r) {
        if (r > 0)
            add(u"\n");
        const SparseRow &current = rows[r];
        qsizetype position = 0;
        for (auto it = current.cells.cbegin(); it != current.cells.cend(); ++it) {
            addTabs(it.key() - position);
            add(it.value());
            position = it.key();
        }
        addTabs(current.length - 1 - position);
    }
    return result.trimmed();
}

} // namespace

std::optional<QString> spreadsheetText(const ZipArchive &archive)
{
    const QList<ZipArchive::Entry> entries = archive.entries();
    const QHash<QString, ZipArchive::Entry> index = indexByName(entries);
    ReadBudget budget;
    QList<QString> strings;
    if (const auto bytes = readWhole(archive, index, u"xl/sharedStrings.xml"_s, budget)) {
        if (auto parsed = sharedStrings(*bytes))
            strings = std::move(*parsed);
    }
    const QList<SheetRef> refs = sheetRefs(archive, index, entries, budget);
    if (refs.isEmpty())
        return std::nullopt;
    QList<std::pair<SheetRef, ZipArchive::Entry>> chosen;
    bool cut = false;
    for (const SheetRef &ref : refs) {
        if (budget.exhausted() || chosen.size() >= maxParts) {
            cut = true;
            break;
        }
        const auto found = index.constFind(ref.path.normalized(QString::NormalizationForm_C));
        if (found == index.cend())
            continue;
        budget.takeListed(*found);
        chosen.append({ref, *found});
    }
    QList<ZipArchive::Entry> parts;
    for (const auto &pair : chosen)
        parts.append(pair.second);
    QHash<int, QString> texts;
    archive.extractEach(parts, [&](const ZipArchive::Entry &entry, const std::optional<QByteArray> &bytes) {
        if (!bytes)
            return;
        if (auto text = sheetText(*bytes, strings))
            texts.insert(entry.index, *text);
    });
    QStringList blocks;
    for (const auto &[ref, entry] : chosen) {
        const auto found = texts.constFind(entry.index);
        if (found == texts.cend())
            continue;
        blocks.append(u"## Лист «"_s + ref.name + u"»\n"_s + (found->isEmpty() ? u"(пустой)"_s : *found));
    }
    if (cut)
        blocks.append(sheetsOverBudgetNote);
    if (blocks.isEmpty())
        return std::nullopt;
    return blocks.join(u"\n\n"_s);
}

std::optional<QString> text(const QByteArray &bytes, const QString &fileExtension)
{
    const auto archive = ZipArchive::fromData(bytes);
    if (!archive)
        return std::nullopt;
    const QString extension = fileExtension.toLower();
    if (extension == u"docx")
        return wordText(*archive);
    if (extension == u"pptx")
        return presentationText(*archive);
    if (extension == u"xlsx")
        return spreadsheetText(*archive);
    return std::nullopt;
}

} // namespace sayloom::OfficeDocumentText

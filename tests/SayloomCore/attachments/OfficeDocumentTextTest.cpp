#include "ZipFixtures.h"

#include "attachments/OfficeDocumentText.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using testing::wordDocument;
using testing::wordParagraph;
using testing::zipPackage;

std::optional<QString> word(const QString &body)
{
    return OfficeDocumentText::text(wordDocument(body), u"docx"_s);
}

TEST(OfficeDocumentText, WordTextTable)
{
    struct Case {
        const char *label;
        QString body;
        std::optional<QString> expected;
    };
    const QString table = u"<w:tbl><w:tr><w:tc>%1</w:tc><w:tc>%2</w:tc></w:tr><w:tr><w:tc>%3</w:tc><w:tc>%4</w:tc></w:tr></w:tbl>"_s
                              .arg(wordParagraph(u"a"_s), wordParagraph(u"b"_s), wordParagraph(u"c"_s),
                                   wordParagraph(u"d"_s) + wordParagraph(u"e"_s));
    const Case cases[] = {
        {"paragraphs", wordParagraph(u"Первый"_s) + wordParagraph(u"Второй"_s), u"Первый\nВторой"_s},
        {"table rows become lines, cells tabs, cell paragraphs spaces", table, u"a\tb\nc\td e"_s},
        {"tab and break", u"<w:p><w:r><w:t>x</w:t><w:tab/><w:t>y</w:t><w:br/><w:t>z</w:t></w:r></w:p>"_s, u"x\ty\nz"_s},
        {"empty paragraphs shrink to one empty line",
         wordParagraph(u"a"_s) + u"<w:p/><w:p/><w:p/>"_s + wordParagraph(u"b"_s), u"a\n\nb"_s},
        {"no-break space", wordParagraph(u"a\u00A0b"_s), u"a b"_s},
        {"no text at all is empty text", u"<w:p><w:r><w:instrText>PAGE</w:instrText></w:r></w:p>"_s, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(word(c.body), c.expected);
    }
}

TEST(OfficeDocumentText, AWordPartCutOffKeepsTheTextBeforeTheFault)
{
    const QByteArray xml = "<w:document><w:body><w:p><w:r><w:t>До обрыва</w:t></w:r></w:p><w:p><w:r><w:t>Хвост";
    const QByteArray bytes = zipPackage({{u"word/document.xml"_s, xml}});
    EXPECT_EQ(OfficeDocumentText::text(bytes, u"DOCX"_s), u"До обрыва"_s);
    EXPECT_EQ(OfficeDocumentText::text(bytes, u"doc"_s), std::nullopt);
}

TEST(OfficeDocumentText, ADocumentTypeEndsThePartWithoutExpandingEntities)
{
    QByteArray xml = "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaa\">"
                     "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                     "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                     "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
                     "<w:document><w:body><w:p><w:r><w:t>&g;&g;&g;&g;&g;&g;&g;&g;</w:t></w:r></w:p></w:body></w:document>";
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(OfficeDocumentText::text(zipPackage({{u"word/document.xml"_s, xml}}), u"docx"_s), std::nullopt);
    EXPECT_LT(timer.elapsed(), 2000);
}

QByteArray slide(const QString &text)
{
    return (u"<p:sld><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>"_s + text
            + u"</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>"_s)
        .toUtf8();
}

TEST(OfficeDocumentText, SlidesComeInTheOrderOfTheirNumbers)
{
    const QByteArray bytes = zipPackage({{u"ppt/slides/slide10.xml"_s, slide(u"десятый"_s)},
                                         {u"ppt/slides/slide2.xml"_s, slide(u"второй"_s)},
                                         {u"ppt/slides/slideX.xml"_s, slide(u"без номера"_s)},
                                         {u"ppt/slides/slide1.xml"_s, "<p:sld/>"}});
    EXPECT_EQ(OfficeDocumentText::text(bytes, u"pptx"_s),
              u"## Слайд 1\n(без текста)\n\n## Слайд 2\nвторой\n\n## Слайд 10\nдесятый"_s);
}

TEST(OfficeDocumentText, SlidesPastTheBudgetGiveTheNote)
{
    // 20 MiB, 20 MiB and 1 MiB of slide parts: the third is past the 32 MiB budget.
    QByteArray big = slide(u"большой"_s);
    big.insert(big.indexOf("<p:cSld>"), QByteArray(20 * 1024 * 1024, ' '));
    const QByteArray bytes = zipPackage({{u"ppt/slides/slide1.xml"_s, big},
                                         {u"ppt/slides/slide2.xml"_s, big},
                                         {u"ppt/slides/slide3.xml"_s, slide(u"третий"_s)}});
    EXPECT_EQ(OfficeDocumentText::text(bytes, u"pptx"_s),
              u"## Слайд 1\nбольшой\n\n## Слайд 2\nбольшой\n\n…[остальные слайды не прочитаны: документ превысил допустимый объём]"_s);
}

QByteArray sheet(const QString &rows)
{
    return (u"<worksheet><sheetData>"_s + rows + u"</sheetData></worksheet>"_s).toUtf8();
}

TEST(OfficeDocumentText, WorkbookSheetsAndCells)
{
    const QByteArray workbook = "<workbook><sheets><sheet name=\"Итоги\" r:id=\"rId1\"/><sheet r:id=\"rId2\"/></sheets></workbook>";
    const QByteArray relationships = "<Relationships><Relationship Id=\"rId1\" Target=\"/xl/worksheets/sheet1.xml\"/>"
                                     "<Relationship Id=\"rId2\" Target=\"worksheets/sheet2.xml\"/></Relationships>";
    const QByteArray strings = "<sst><si><t>Привет</t></si><si><r><t>ми</t></r><r><t>р</t></r></si></sst>";
    const QByteArray bytes = zipPackage(
        {{u"xl/workbook.xml"_s, workbook},
         {u"xl/_rels/workbook.xml.rels"_s, relationships},
         {u"xl/sharedStrings.xml"_s, strings},
         {u"xl/worksheets/sheet1.xml"_s,
          sheet(u"<row><c r=\"C1\"><v>3</v></c></row><row><c r=\"A2\" t=\"s\"><v>0</v></c><c r=\"B2\" t=\"s\"><v>1</v></c>"
                "<c r=\"C2\" t=\"s\"><v>7</v></c><c r=\"D2\" t=\"s\"><v>-1</v></c></row>"_s)},
         {u"xl/worksheets/sheet2.xml"_s, sheet(u""_s)}});
    EXPECT_EQ(OfficeDocumentText::text(bytes, u"xlsx"_s),
              u"## Лист «Итоги»\n3\nПривет\tмир\t7\t-1\n\n## Лист «Лист»\n(пустой)"_s);
}

TEST(OfficeDocumentText, SheetsWithoutRelationshipsAreNamedInPlainTextOrder)
{
    const QByteArray bytes = zipPackage({{u"xl/worksheets/sheet1.xml"_s, sheet(u"<row><c><v>один</v></c></row>"_s)},
                                         {u"xl/worksheets/sheet2.xml"_s, sheet(u"<row><c><v>два</v></c></row>"_s)},
                                         {u"xl/worksheets/sheet10.xml"_s, sheet(u"<row><c><v>десять</v></c></row>"_s)}});
    EXPECT_EQ(OfficeDocumentText::text(bytes, u"xlsx"_s),
              u"## Лист «Лист 1»\nодин\n\n## Лист «Лист 2»\nдесять\n\n## Лист «Лист 3»\nдва"_s);
}

TEST(OfficeDocumentText, ColumnNumbers)
{
    const std::pair<QString, int> cases[] = {{u"A1"_s, 1},      {u"z9"_s, 26},     {u"AA3"_s, 27},
                                             {u"XFD1"_s, 16384}, {u"ZZZ1"_s, 16384}, {u"ABCD1"_s, 16384},
                                             {u"1"_s, 0},        {u""_s, 0}};
    for (const auto &[reference, column] : cases)
        EXPECT_EQ(OfficeDocumentText::columnIndex(reference), column) << reference.toStdString();
}

TEST(OfficeDocumentText, RowsPastFiveThousandAreCut)
{
    QString rows;
    for (int i = 0; i < 5001; ++i)
        rows += u"<row><c><v>%1</v></c></row>"_s.arg(i);
    const auto text = OfficeDocumentText::text(zipPackage({{u"xl/worksheets/sheet1.xml"_s, sheet(rows)}}), u"xlsx"_s);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->endsWith(u"4999\n…[остальные строки листа обрезаны по объёму]"_s));
    EXPECT_FALSE(text->contains(u"\n5000\n"_s));
}

TEST(OfficeDocumentText, FarRightCellsStayBounded)
{
    // Every cell in column XFD pads its row to 16,383 empty cells: the text stays near the cap.
    QString rows;
    for (int i = 0; i < 3000; ++i)
        rows += u"<row><c r=\"XFD%1\"><v>x</v></c><c r=\"XFD%1\"><v>y</v></c></row>"_s.arg(i + 1);
    QElapsedTimer timer;
    timer.start();
    const auto text = OfficeDocumentText::text(zipPackage({{u"xl/worksheets/sheet1.xml"_s, sheet(rows)}}), u"xlsx"_s);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->startsWith(u"## Лист «Лист 1»\nx\ty\n"_s));
    EXPECT_LE(text->size(), OfficeDocumentText::maxSheetTextCharacters + 100);
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST(OfficeDocumentText, ASheetThatIsNoXmlIsSkipped)
{
    const QByteArray bytes = zipPackage({{u"xl/worksheets/sheet1.xml"_s, "\x01\x02 not xml"},
                                         {u"xl/worksheets/sheet2.xml"_s, sheet(u"<row><c><v>ок</v></c></row>"_s)}});
    EXPECT_EQ(OfficeDocumentText::text(bytes, u"xlsx"_s), u"## Лист «Лист 2»\nок"_s);
}

TEST(OfficeDocumentText, Normalize)
{
    EXPECT_EQ(OfficeDocumentText::normalize(u"  a\u00A0b \r\n\n\n\n\tc\t \n\n"_s), u"a b\n\n\tc"_s);
}

// Random damage to the XML of each format: text or nothing, never a crash.
TEST(OfficeDocumentText, XmlHandlersSurviveRandomDamage)
{
    const QByteArray parts[] = {
        "<w:document><w:body><w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t><w:tab/></w:r></w:p></w:tc></w:tr></w:tbl></w:body></w:document>",
        sheet(u"<row><c r=\"B1\" t=\"s\"><v>0</v></c></row>"_s),
        slide(u"текст"_s)};
    const QString names[] = {u"word/document.xml"_s, u"xl/worksheets/sheet1.xml"_s, u"ppt/slides/slide1.xml"_s};
    const QString extensions[] = {u"docx"_s, u"xlsx"_s, u"pptx"_s};
    quint32 seed = 99;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int format = 0; format < 3; ++format) {
        for (int round = 0; round < 500; ++round) {
            QByteArray xml = parts[format];
            for (int flips = 0; flips < 1 + int(next() % 5); ++flips)
                xml[qsizetype(next() % quint32(xml.size()))] = "<>/\"&;=a \x00"[next() % 10];
            (void)OfficeDocumentText::text(zipPackage({{names[format], xml}}), extensions[format]);
        }
    }
    SUCCEED();
}

} // namespace
} // namespace sayloom

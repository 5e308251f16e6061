#include "TestSupport.h"
#include "ZipFixtures.h"

#include "attachments/AttachmentText.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>


using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using Extraction = Attachment::Extraction;

class AttachmentTextTest : public ::testing::Test {
protected:
    QString write(const QString &name, const QByteArray &bytes) { return testing::writeTestFile(folder.filePath(name), bytes); }
    QString sparse(const QString &name, qint64 size) { return testing::writeSparseFile(folder.filePath(name), size); }
    QTemporaryDir folder;
};

// A PDF of pages holding one line of Latin text each (Helvetica), with a correct cross-reference table.
QByteArray pdfOfPages(const QStringList &pages)
{
    QList<QByteArray> objects;
    const int pageCount = int(pages.size());
    QByteArray kids;
    for (int i = 0; i < pageCount; ++i)
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    objects.append("<< /Type /Catalog /Pages 2 0 R >>");
    objects.append("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>");
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pageCount; ++i) {
        const QByteArray stream = "BT /F1 12 Tf 72 720 Td (" + pages[i].toLatin1() + ") Tj ET";
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents "
                       + QByteArray::number(5 + 2 * i) + " 0 R >>");
        objects.append("<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
    }
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

TEST_F(AttachmentTextTest, OutcomesByKindAndContent)
{
    struct Case {
        const char *label;
        QString name;
        QByteArray bytes;
        std::optional<QString> extension;
        bool readDocuments;
        AttachmentText::Result expected;
    };
    QByteArray thirtyNineControls(4000 - 39, 'a');
    thirtyNineControls.append(QByteArray(39, '\x01'));
    QByteArray fortyControls(4000 - 40, 'a');
    fortyControls.append(QByteArray(40, '\x01'));
    const QByteArray windows1251("\xcf\xf0\xe8\xe2\xe5\xf2");   // "Привет"
    const Case cases[] = {
        {"markdown", u"note.MD"_s, "  # Заголовок  \n\n\n\nтекст ", std::nullopt, false, {u"# Заголовок\n\nтекст"_s, Extraction::ok, false}},
        {"caller's extension wins", u"noextension"_s, "text", u"md"_s, false, {u"text"_s, Extraction::ok, false}},
        {"empty plain text", u"empty.txt"_s, "", std::nullopt, false, {u""_s, Extraction::empty, false}},
        {"empty other", u"empty.bin"_s, "", std::nullopt, false, {u""_s, Extraction::unsupported, false}},
        {"other with a NUL", u"data.bin"_s, QByteArray("abc\0def", 7), std::nullopt, false, {u""_s, Extraction::unsupported, false}},
        {"39 controls in 4000 is text", u"a.bin"_s, thirtyNineControls, std::nullopt, false,
         {QString::fromLatin1(thirtyNineControls), Extraction::ok, false}},
        {"40 controls in 4000 is not", u"b.bin"_s, fortyControls, std::nullopt, false, {u""_s, Extraction::unsupported, false}},
        {"Windows-1251", u"ru.txt"_s, windows1251, std::nullopt, false, {u"Привет"_s, Extraction::ok, false}},
        {"0x98 falls to Latin-1", u"odd.txt"_s, "\xe0\x98", std::nullopt, false, {u"\u00e0\u0098"_s, Extraction::ok, false}},
        {"image", u"photo.PNG"_s, "png", std::nullopt, true, {u""_s, Extraction::unsupported, false}},
        {"pdf that is no pdf", u"fake.pdf"_s, "not a pdf at all", std::nullopt, true, {u""_s, Extraction::failed, false}},
        {"pdf not read", u"fake2.pdf"_s, "not a pdf at all", std::nullopt, false, {u""_s, Extraction::skipped, false}},
        {"docx of 10 bytes", u"short.docx"_s, "0123456789", std::nullopt, true, {u""_s, Extraction::failed, false}},
        {"docx that is no package", u"long.docx"_s, QByteArray(100, 'x'), std::nullopt, true, {u""_s, Extraction::failed, false}},
        {"docx not read", u"short2.docx"_s, "0123456789", std::nullopt, false, {u""_s, Extraction::skipped, false}},
        {"docx without document text", u"nothing.docx"_s, testing::zipPackage({{u"other.xml"_s, "<a/>"}}), std::nullopt, true,
         {u""_s, Extraction::empty, false}},
        {"docx", u"doc.Docx"_s, testing::wordDocument(testing::wordParagraph(u"Повестка"_s)), std::nullopt, true,
         {u"Повестка"_s, Extraction::ok, false}},
        {"pdf pages", u"pages.pdf"_s, pdfOfPages({u"First page"_s, u"Second page"_s}), std::nullopt, true,
         {u"First page\nSecond page"_s, Extraction::ok, false}},
        {"pdf without text", u"blank.pdf"_s, pdfOfPages({u""_s}), std::nullopt, true, {u""_s, Extraction::empty, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = write(c.name, c.bytes);
        const AttachmentText::Result result = AttachmentText::extract(path, c.extension, c.readDocuments);
        EXPECT_EQ(Attachment::rawValue(result.outcome), Attachment::rawValue(c.expected.outcome));
        EXPECT_EQ(result.text, c.expected.text);
        EXPECT_EQ(result.truncated, c.expected.truncated);
    }
}

TEST_F(AttachmentTextTest, AMissingFileFailsWhateverItsKind)
{
    for (const QString &name : {u"gone.png"_s, u"gone.pdf"_s, u"gone.txt"_s, u"gone"_s})
        EXPECT_EQ(AttachmentText::extract(folder.filePath(name), std::nullopt, false).outcome, Extraction::failed);
}

TEST_F(AttachmentTextTest, TextIsCutAtOneHundredFiftyThousandCharacters)
{
    // "ё" written decomposed is one character of two code units.
    const QString letter = u"е\u0308"_s;
    const QString exact = letter.repeated(AttachmentText::maxCharacters);
    const auto atCap = AttachmentText::finish(exact);
    EXPECT_EQ(atCap.text, exact);
    EXPECT_FALSE(atCap.truncated);
    const auto over = AttachmentText::finish(exact + u"ж"_s);
    EXPECT_EQ(over.text, exact);
    EXPECT_TRUE(over.truncated);
    EXPECT_EQ(over.outcome, Extraction::ok);
}

TEST_F(AttachmentTextTest, SizeEdges)
{
    struct Case {
        const char *label;
        QString name;
        qint64 size;
        Extraction expected;
    };
    const Case cases[] = {
        {"a document of exactly 64 MiB is opened", u"z.pdf"_s, AttachmentText::maxFileBytes, Extraction::failed},
        {"text one byte over 64 MiB", u"y.txt"_s, AttachmentText::maxFileBytes + 1, Extraction::unsupported},
        {"document one byte over 64 MiB", u"y.pdf"_s, AttachmentText::maxFileBytes + 1, Extraction::unsupported},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = sparse(c.name, c.size);
        EXPECT_EQ(AttachmentText::extract(path, std::nullopt, true).outcome, c.expected);
    }
    // An 8 MiB + 1 file of kind other is not even opened: the outcome is the same but comes from its size.
    const QString over = write(u"over.bin"_s, QByteArray(AttachmentText::maxOtherFileBytes + 1, 'a'));
    EXPECT_EQ(AttachmentText::extract(over, std::nullopt, true).outcome, Extraction::unsupported);
    const QString at = write(u"at.bin"_s, QByteArray(AttachmentText::maxOtherFileBytes, 'a'));
    EXPECT_EQ(AttachmentText::extract(at, std::nullopt, true).outcome, Extraction::ok);
}

TEST_F(AttachmentTextTest, SignatureFollowsSizeAndModificationTime)
{
    EXPECT_EQ(AttachmentText::signature(folder.filePath(u"missing"_s)), u"-1--1000000"_s);
    const QString path = write(u"a.txt"_s, "abc");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC),
                                 QFileDevice::FileModificationTime));
    EXPECT_EQ(AttachmentText::signature(path), u"3-1700000000123000"_s);
    ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(1'700'000'001'000, Qt::UTC),
                                 QFileDevice::FileModificationTime));
    EXPECT_EQ(AttachmentText::signature(path), u"3-1700000001000000"_s);
}

} // namespace
} // namespace sayloom

#include "attachments/AttachmentText.h"
#include "attachments/NoteBackup.h"
#include "foundation/UuidText.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sayloom;
using namespace Qt::StringLiterals;

namespace {
QUuid idNumber(int n)
{
    return QUuid(u"00000000-0000-0000-0000-%1"_s.arg(n, 12, 10, QChar(u'0')));
}
} // namespace

TEST(NoteBackup, PlansSmallTextNotesWithinTheBudgetByIdentifierAmongEquals)
{
    QList<NoteBackup::Candidate> candidates;
    for (int i = 20; i >= 1; --i)
        candidates.append({idNumber(i), u"note%1.md"_s.arg(i), 1048576});
    candidates.append({idNumber(99), u"huge.markdown"_s, 2 * 1048576});
    candidates.append({idNumber(98), u"scan.pdf"_s, 10});
    candidates.append({idNumber(97), u"README"_s, 10});
    candidates.append({idNumber(96), u"Subtitles.VTT"_s, 10});

    const NoteBackup::Plan plan = NoteBackup::plan(candidates, 1048576, 16777216);
    ASSERT_EQ(plan.take.size(), 16);   // the subtitles and 15 notes: the 16th no longer fits after the subtitles
    EXPECT_EQ(plan.take.first().fileName, u"Subtitles.VTT"_s);   // the smallest first; extension case ignored
    EXPECT_EQ(plan.take[1].id, idNumber(1));
    EXPECT_EQ(plan.skippedTooBig.size(), 1);
    ASSERT_EQ(plan.skippedOverBudget.size(), 5);
    // The last in identifier order do not fit: 16 to 20.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(plan.skippedOverBudget[i].id, idNumber(16 + i));

    const NoteBackup::Measured measured = NoteBackup::measure(plan.take, [](const NoteBackup::Candidate &c) -> std::optional<qint64> {
        if (c.id == idNumber(2))
            return std::nullopt;
        return c.id == idNumber(1) ? 5 : c.byteSize;
    });
    EXPECT_EQ(measured.unsized.size(), 1);
    EXPECT_EQ(measured.sized.first().first.id, idNumber(1));   // 5 bytes now, the smallest
    EXPECT_TRUE(std::is_sorted(measured.sized.begin(), measured.sized.end(),
                               [](const auto &a, const auto &b) { return a.second < b.second; }));
}

TEST(NoteBackup, NotesAreTheMaterialsMarkdownAndPlainTextKinds)
{
    QSet<QString> noteExtensions = AttachmentText::markdownExtensions();
    noteExtensions.unite(AttachmentText::plainTextExtensions());
    for (const QString &extension : noteExtensions) {
        EXPECT_TRUE(NoteBackup::isNoteFile(u"a."_s + extension)) << extension.toStdString();
        EXPECT_TRUE(NoteBackup::isNoteFile(u"Заметка."_s + extension.toUpper())) << extension.toStdString();
    }
    struct Case {
        QString fileName;
        bool note;
    };
    const Case cases[] = {
        {u"scan.pdf"_s, false},       {u"report.docx"_s, false},   {u"deck.pptx"_s, false},
        {u"sheet.xlsx"_s, false},     {u"photo.png"_s, false},     {u"README"_s, false},
        {u"notes.md.zip"_s, false},   {u"archive.tar.md"_s, true}, {u"notes."_s, false},
        {u"old.doc"_s, false},        {u"Subtitles.VTT"_s, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NoteBackup::isNoteFile(c.fileName), c.note) << c.fileName.toStdString();
}

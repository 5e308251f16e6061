#include "MaterialsTestSupport.h"

#include "attachments/NoteEditorSheet.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QMessageBox>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using testing::ArchiveFixture;

class NoteEditorSheetTest : public testing::MaterialsViewTest {
protected:
    Meeting meeting = archive.meeting(u"Встреча"_s, 1'700'000'000);
};

TEST_F(NoteEditorSheetTest, ANameIsRequiredAndShowsItsFileName)
{
    QWidget window;
    window.show();
    NoteEditorSheet *sheet = NoteEditorSheet::newNote(&window, AttachmentStore::Owner(meeting), &archive.context());
    EXPECT_EQ(sheet->windowTitle(), u"Новая заметка"_s);
    EXPECT_FALSE(sheet->canSave());
    EXPECT_EQ(sheet->hintText(), u"Название обязательно — по нему материал видно в карточке."_s);
    sheet->setName(u" \n "_s);
    EXPECT_FALSE(sheet->canSave());
    sheet->setName(u"  Повестка  "_s);
    EXPECT_EQ(sheet->hintText(), u"Файл: Повестка.md"_s);
    sheet->setName(u"a/b:c.MD"_s);
    EXPECT_EQ(sheet->hintText(), u"Файл: a b c.MD"_s);
}

TEST_F(NoteEditorSheetTest, SavingCreatesTheNoteAndCloses)
{
    QWidget window;
    window.show();
    QPointer<NoteEditorSheet> sheet = NoteEditorSheet::newNote(&window, AttachmentStore::Owner(meeting), &archive.context());
    EXPECT_TRUE(sheet->isVisible());
    sheet->setName(u"  Повестка "_s);
    sheet->setText(u"  пункты  "_s);
    sheet->save();
    ASSERT_TRUE(testing::waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    const auto materials = AttachmentStore::attachmentsOf(AttachmentStore::Owner(meeting));
    ASSERT_EQ(materials.size(), 1);
    EXPECT_EQ(materials[0].name(), u"Повестка"_s);
    EXPECT_EQ(AttachmentStore::noteText(materials[0]), u"  пункты  "_s);
}

TEST_F(NoteEditorSheetTest, AFailedSaveKeepsTheEditorOpenUnderTheAlert)
{
    ASSERT_TRUE(archive.runSql(u"CREATE TRIGGER refuse BEFORE INSERT ON ZATTACHMENT BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    QWidget window;
    window.show();
    NoteEditorSheet *sheet = NoteEditorSheet::newNote(&window, AttachmentStore::Owner(meeting), &archive.context());
    sheet->setName(u"Повестка"_s);
    sheet->setText(u"важный текст"_s);
    sheet->save();
    QMessageBox *alert = visibleAlert(sheet);
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->text().startsWith(u"Не удалось сохранить вложение: "_s));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->canSave());
}

TEST_F(NoteEditorSheetTest, ANoteThatIsNoTextOpensNoEditor)
{
    const Attachment note =
        testing::runSync(AttachmentStore::addNote(u"Заметка"_s, u"текст"_s, AttachmentStore::Owner(meeting), &archive.context()));
    {
        QFile file(*note.fileURL());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xe0\x98");
    }
    QWidget window;
    window.show();
    EXPECT_EQ(NoteEditorSheet::editing(&window, note, AttachmentStore::Owner(meeting), &archive.context()), nullptr);
    QMessageBox *alert = visibleAlert(&window);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), u"Файл «Заметка.md» не читается как текст."_s);
}

TEST_F(NoteEditorSheetTest, AnEditIsSavedUnderItsNewName)
{
    const Attachment note =
        testing::runSync(AttachmentStore::addNote(u"Итоги"_s, u"было"_s, AttachmentStore::Owner(meeting), &archive.context()));
    QWidget window;
    window.show();
    QPointer<NoteEditorSheet> sheet = NoteEditorSheet::editing(&window, note, AttachmentStore::Owner(meeting), &archive.context());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), u"Заметка"_s);
    EXPECT_EQ(sheet->hintText(), u"Файл: Итоги.md"_s);
    sheet->setName(u"Итоги недели"_s);
    sheet->setText(u"стало"_s);
    sheet->save();
    ASSERT_TRUE(testing::waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    EXPECT_EQ(note.name(), u"Итоги недели"_s);
    EXPECT_EQ(AttachmentStore::noteText(note), u"стало"_s);
}

TEST_F(NoteEditorSheetTest, AnEditOfADeletedMaterialStaysOpenUnderItsAlert)
{
    const Attachment note =
        testing::runSync(AttachmentStore::addNote(u"Итоги"_s, u"было"_s, AttachmentStore::Owner(meeting), &archive.context()));
    QWidget window;
    window.show();
    NoteEditorSheet *sheet = NoteEditorSheet::editing(&window, note, AttachmentStore::Owner(meeting), &archive.context());
    ASSERT_NE(sheet, nullptr);
    AttachmentStore::remove(note, archive.context());
    sheet->setText(u"стало"_s);
    sheet->save();
    QMessageBox *alert = visibleAlert(sheet);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), u"Не удалось сохранить заметку"_s);
    EXPECT_EQ(alert->text(), u"Материал удалён — изменения сохранить некуда."_s);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(AttachmentStore::attachmentsOf(AttachmentStore::Owner(meeting)).isEmpty());
}

} // namespace
} // namespace sayloom

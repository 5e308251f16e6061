#include "MaterialsTestSupport.h"

#include "attachments/MaterialsImport.h"
#include "attachments/MaterialsSection.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using testing::ArchiveFixture;
using testing::runSync;

class MaterialsSectionTest : public testing::MaterialsViewTest {
protected:
    Attachment note(const AttachmentStore::Owner &owner, const QString &name)
    {
        return runSync(AttachmentStore::addNote(name, u"текст"_s, owner, &archive.context()));
    }
};

TEST_F(MaterialsSectionTest, AProjectCardWithoutMaterialsShowsTheEmptyZone)
{
    const Project project = archive.project(u"Альфа"_s);
    MaterialsSection section(AttachmentStore::Owner(project), &archive.context(), false);
    EXPECT_TRUE(section.showsEmptyZone());
    EXPECT_TRUE(section.ownRows().isEmpty());
    EXPECT_EQ(section.countText(), u""_s);
    EXPECT_TRUE(section.acceptDrops());
}

TEST_F(MaterialsSectionTest, AMeetingShowsItsOwnMaterialsAndFiveOfEachInheritedGroup)
{
    Meeting meeting = archive.meeting(u"Встреча"_s, 1'700'000'000);
    const Project project = archive.project(u"Альфа"_s);
    meeting.setProjects({project});
    archive.context().save();
    note(AttachmentStore::Owner(meeting), u"Своя"_s);
    for (int i = 0; i < 7; ++i)
        note(AttachmentStore::Owner(project), u"Проектная %1"_s.arg(i));
    MaterialsSection section(AttachmentStore::Owner(meeting), &archive.context(), true);
    section.setInherited(AttachmentStore::inheritedMaterials(meeting, {project}));
    section.show();
    ASSERT_EQ(section.ownRows().size(), 1);
    EXPECT_EQ(section.countText(), u"1"_s);
    EXPECT_FALSE(section.showsEmptyZone());
    EXPECT_FALSE(section.acceptDrops());
    EXPECT_EQ(section.inheritedRows().size(), 5);
    EXPECT_EQ(section.inheritedCaptions(), (QStringList{u"Из проекта «Альфа»"_s, u"…и ещё 2 — в карточке проекта"_s}));
    EXPECT_EQ(section.ownRows()[0]->summaryText(), u"Заметка · 5\u00A0символов"_s);
    EXPECT_EQ(section.inheritedRows()[0]->badgeTexts(), QStringList{u"материал проекта"_s});
    EXPECT_EQ(section.inheritedRows()[0]->menuTitles(), (QStringList{u"Открыть"_s, u"Показать в файловом менеджере"_s}));
}

TEST_F(MaterialsSectionTest, OpeningAMissingFileAndAnEmptyRenameAlert)
{
    const Meeting meeting = archive.meeting(u"Встреча"_s, 1'700'000'000);
    const Attachment material = note(AttachmentStore::Owner(meeting), u"Пропавшая"_s);
    QFile::remove(*material.fileURL());
    QWidget window;
    auto *section = new MaterialsSection(AttachmentStore::Owner(meeting), &archive.context(), true, &window);
    window.show();
    Q_EMIT section->ownRows()[0]->openRequested();
    QMessageBox *box = visibleAlert(&window);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), u"Файл «Пропавшая.md» не найден на диске."_s);
    box->close();
    QCoreApplication::processEvents();

    section->renameMaterial(material, u"   "_s);
    QMessageBox *rename = visibleAlert(section);
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->text(), u"У вложения должно быть название."_s);
    EXPECT_EQ(material.name(), u"Пропавшая"_s);
}

TEST_F(MaterialsSectionTest, ABatchImportsEveryFileAndAlertsOnEachFailure)
{
    const Project project = archive.project(u"Альфа"_s);
    QTemporaryDir sources;
    const QString good = testing::writeTestFile(sources.filePath(u"план.txt"_s), "план");
    const QString big = testing::writeSparseFile(sources.filePath(u"огромный.bin"_s), AttachmentStore::maxBytes + 1);
    QWidget window;
    auto *section = new MaterialsSection(AttachmentStore::Owner(project), &archive.context(), false, &window);
    window.show();
    window.activateWindow();
    const QUuid id = AttachmentImport::ownerID(AttachmentStore::Owner(project));
    AttachmentImport::importFiles({big, sources.path(), good, sources.filePath(u"нет"_s)}, AttachmentStore::Owner(project),
                                  &archive.context());
    EXPECT_TRUE(AttachmentImportActivity::shared().isImporting(id));
    ASSERT_TRUE(testing::waitUntil([&] { return !AttachmentImportActivity::shared().isImporting(id); }));
    ASSERT_EQ(section->ownRows().size(), 1);
    EXPECT_EQ(section->ownRows()[0]->attachment().name(), u"план"_s);
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (QMessageBox *box : window.findChildren<QMessageBox *>())
            alert = box;
        return alert != nullptr;
    }));
    EXPECT_EQ(alert->windowTitle(), u"Не удалось приложить «огромный.bin»"_s);
}

TEST(MaterialAlerts, AlertsWithoutAWindowWaitForOne)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
    MaterialAlerts::present(u"Не удалось сохранить заметку"_s, u"Первая."_s);
    MaterialAlerts::present(u"Не удалось сохранить заметку"_s, u"Вторая."_s);
    EXPECT_EQ(MaterialAlerts::heldCount(), 2);
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(testing::waitUntil([&] { return MaterialAlerts::heldCount() == 0; }));
    QStringList texts;
    for (QMessageBox *box : window.findChildren<QMessageBox *>())
        texts.append(box->text());
    EXPECT_EQ(texts, (QStringList{u"Первая."_s, u"Вторая."_s}));
}

TEST(MaterialFiles, LaunchersAndProgramsAreNeverOpened)
{
    QTemporaryDir folder;
    const QString launcher = testing::writeTestFile(folder.filePath(u"evil.desktop"_s), "[Desktop Entry]\nExec=rm -rf ~\n");
    const QString program = testing::writeTestFile(folder.filePath(u"run.pdf"_s), "#!/bin/sh\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString document = testing::writeTestFile(folder.filePath(u"doc.pdf"_s), "%PDF");
    EXPECT_FALSE(MaterialFiles::opensAsDocument(launcher));
    EXPECT_FALSE(MaterialFiles::opensAsDocument(program));
    EXPECT_TRUE(MaterialFiles::opensAsDocument(document));
}

} // namespace
} // namespace sayloom

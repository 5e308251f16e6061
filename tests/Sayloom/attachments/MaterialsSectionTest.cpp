#include "MaterialsTestSupport.h"

#include "attachments/MaterialsImport.h"
#include "attachments/BusySpinner.h"
#include "attachments/MaterialsSection.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QMessageBox>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using testing::ArchiveFixture;
using testing::runSync;

class MaterialsSectionTest : public testing::MaterialsViewTest {};

// Alerts look for a window among those on screen: the tests of that choice start with none.
void hideEveryWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
}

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
    section.setInherited(ProjectMaterialsSnapshot::makeGroups(meeting, {project}));
    section.show();
    QCoreApplication::processEvents();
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
    ASSERT_TRUE(testing::waitUntil([&] { return section->ownRows().size() == 1; }));
    EXPECT_EQ(section->ownRows()[0]->attachment().name(), u"план"_s);
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (QMessageBox *box : window.findChildren<QMessageBox *>())
            alert = box;
        return alert != nullptr;
    }));
    EXPECT_EQ(alert->windowTitle(), u"Не удалось приложить «огромный.bin»"_s);
}

TEST_F(MaterialsSectionTest, WhileItsOwnerImportsTheHeaderSpinsAndTheEmptyZoneWaits)
{
    const Project project = archive.project(u"Альфа"_s);
    const Project other = archive.project(u"Другой"_s);
    MaterialsSection section(AttachmentStore::Owner(project), &archive.context(), false);
    section.show();
    auto buttonsEnabled = [&] {
        QList<bool> enabled;
        for (QWidget *button : section.emptyZoneButtons())
            enabled.append(button->isEnabled());
        return enabled;
    };
    EXPECT_EQ(buttonsEnabled(), (QList<bool>{true, true}));
    EXPECT_FALSE(section.showsAddButtons());   // a project card without materials: the empty zone offers them

    AttachmentImportActivity &activity = AttachmentImportActivity::shared();
    const QUuid otherID = AttachmentImport::ownerID(AttachmentStore::Owner(other));
    activity.begin(otherID);
    QCoreApplication::processEvents();
    EXPECT_EQ(section.importSpinner(), nullptr);
    EXPECT_EQ(buttonsEnabled(), (QList<bool>{true, true}));

    const QUuid id = AttachmentImport::ownerID(AttachmentStore::Owner(project));
    activity.begin(id);
    // A widget added to a shown layout is shown from the event loop: wait for that, then it turns.
    ASSERT_TRUE(testing::waitUntil([&] { return section.importSpinner() != nullptr && section.importSpinner()->isVisible(); }));
    EXPECT_EQ(section.importSpinner()->toolTip(), u"Копирую файл в архив"_s);
    EXPECT_TRUE(section.importSpinner()->isSpinning());
    EXPECT_EQ(buttonsEnabled(), (QList<bool>{false, false}));
    activity.end(id);
    activity.end(otherID);
    ASSERT_TRUE(testing::waitUntil([&] { return section.importSpinner() == nullptr; }));
    EXPECT_EQ(buttonsEnabled(), (QList<bool>{true, true}));

    Meeting meeting = archive.meeting(u"Встреча"_s, 1'700'000'000);
    MaterialsSection collapsed(AttachmentStore::Owner(meeting), &archive.context(), true);
    EXPECT_TRUE(collapsed.showsAddButtons());
    EXPECT_TRUE(collapsed.emptyZoneButtons().isEmpty());
}

TEST_F(MaterialsSectionTest, FilesHoveringOverAProjectCardLightItAndADropImportsThem)
{
    const Project project = archive.project(u"Альфа"_s);
    QTemporaryDir sources;
    const QString first = testing::writeTestFile(sources.filePath(u"план.txt"_s), "план");
    const QString second = testing::writeTestFile(sources.filePath(u"итоги.md"_s), "итоги");
    MaterialsSection section(AttachmentStore::Owner(project), &archive.context(), false);
    section.resize(400, 200);
    section.show();

    QMimeData text;
    text.setText(u"просто текст"_s);
    QDragEnterEvent plain(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&section, &plain);
    EXPECT_FALSE(plain.isAccepted());
    EXPECT_FALSE(section.isDropTargeted());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(sources.path()), QUrl(u"https://example.org/a.pdf"_s),
                   QUrl::fromLocalFile(second)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&section, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(section.isDropTargeted());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&section, &leave);
    EXPECT_FALSE(section.isDropTargeted());

    QCoreApplication::sendEvent(&section, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&section, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(section.isDropTargeted());
    ASSERT_TRUE(testing::waitUntil([&] { return section.ownRows().size() == 2; }));
    QStringList names;
    for (MaterialRow *row : section.ownRows())
        names.append(row->attachment().name());
    names.sort();
    EXPECT_EQ(names, (QStringList{u"итоги"_s, u"план"_s}));
}

TEST_F(MaterialsSectionTest, ANewMaterialStartsTheTextRefreshAgainForTheWholeList)
{
    const Project project = archive.project(u"Альфа"_s);
    note(AttachmentStore::Owner(project), u"Первая"_s);
    MaterialsSection section(AttachmentStore::Owner(project), &archive.context(), false);
    section.show();
    ASSERT_TRUE(testing::waitUntil([&] { return section.textRefreshesFinished() == 1; }));
    // A rename changes no id: no new walk.
    AttachmentStore::rename(section.ownRows()[0]->attachment(), u"Переименованная"_s, archive.context());
    QCoreApplication::processEvents();
    EXPECT_EQ(section.ownRows()[0]->attachment().name(), u"Переименованная"_s);
    EXPECT_EQ(section.textRefreshesFinished(), 1);

    // Text changed behind the store's back is taken again once the list changes.
    const Attachment first = section.ownRows()[0]->attachment();
    testing::writeTestFile(*first.fileURL(), "совсем другой и длинный текст");
    note(AttachmentStore::Owner(project), u"Вторая"_s);
    ASSERT_TRUE(testing::waitUntil([&] { return section.textRefreshesFinished() == 2; }));
    EXPECT_EQ(first.textChars(), QString(u"совсем другой и длинный текст"_s).size());
}

TEST_F(MaterialsSectionTest, DeletingFromARowTakesTheMaterialAndItsFolderAway)
{
    const Meeting meeting = archive.meeting(u"Встреча"_s, 1'700'000'000);
    const Attachment kept = note(AttachmentStore::Owner(meeting), u"Остаётся"_s);
    const Attachment gone = note(AttachmentStore::Owner(meeting), u"Уходит"_s);
    MaterialsSection section(AttachmentStore::Owner(meeting), &archive.context(), true);
    section.show();
    ASSERT_EQ(section.ownRows().size(), 2);
    ASSERT_EQ(section.ownRows()[0]->attachment().id(), gone.id());
    const QString folder = gone.folderURL();
    // The row asks from inside its own signal; the section rebuilds only afterwards.
    Q_EMIT section.ownRows()[0]->removeRequested();
    EXPECT_FALSE(QFile::exists(folder));
    ASSERT_TRUE(testing::waitUntil([&] { return section.ownRows().size() == 1; }));
    EXPECT_EQ(section.ownRows()[0]->attachment().id(), kept.id());
    EXPECT_EQ(section.countText(), u"1"_s);
}

TEST_F(MaterialsSectionTest, NoteRequestsCarryTheOwnerAndTheMaterial)
{
    const Meeting meeting = archive.meeting(u"Встреча"_s, 1'700'000'000);
    const Attachment material = note(AttachmentStore::Owner(meeting), u"Итоги"_s);
    QWidget window;
    auto *section = new MaterialsSection(AttachmentStore::Owner(meeting), &archive.context(), true, &window);
    window.show();
    QList<NoteEditorRequest> requests;
    QObject::connect(section, &MaterialsSection::noteEditorRequested, [&](const NoteEditorRequest &request) { requests.append(request); });
    Q_EMIT section->ownRows()[0]->editRequested();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].attachmentID, material.id());
    EXPECT_EQ(requests[0].text, u"текст"_s);
    EXPECT_EQ(AttachmentImport::ownerID(requests[0].owner), meeting.id());

    // An unreadable note asks for no editor and says why.
    testing::writeTestFile(*material.fileURL(), "\xe0\x98");
    Q_EMIT section->ownRows()[0]->editRequested();
    EXPECT_EQ(requests.size(), 1);
    QMessageBox *alert = visibleAlert(&window);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), u"Не удалось открыть материал"_s);
}

TEST_F(MaterialsSectionTest, ARowOffersItsOpenButtonOnlyUnderThePointer)
{
    const Meeting meeting = archive.meeting(u"Встреча"_s, 1'700'000'000);
    const Attachment material = note(AttachmentStore::Owner(meeting), u"Итоги"_s);
    MaterialRow own(material, false);
    MaterialRow inherited(material, true);
    own.show();
    EXPECT_FALSE(own.showsOpenButton());
    EXPECT_DOUBLE_EQ(own.menuOpacity(), 0.25);
    EXPECT_TRUE(own.toolTip().isEmpty());
    EXPECT_EQ(inherited.toolTip(), u"Материал проекта — ассистент читает его и в этой встрече. Правится в карточке проекта."_s);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&own, &enter);
    EXPECT_TRUE(own.isHovering());
    EXPECT_TRUE(own.showsOpenButton());
    EXPECT_DOUBLE_EQ(own.menuOpacity(), 1.0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&own, &leave);
    EXPECT_FALSE(own.showsOpenButton());
    EXPECT_DOUBLE_EQ(own.menuOpacity(), 0.25);
}

TEST(MaterialAlerts, AlertsWithoutAWindowWaitForOne)
{
    hideEveryWindow();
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

TEST(MaterialAlerts, PanelsAndRaisedWindowsHoldNoAlerts)
{
    hideEveryWindow();
    QWidget panel(nullptr, Qt::Tool);
    panel.show();
    QWidget raised(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    raised.show();
    QWidget bare(nullptr, Qt::Window | Qt::FramelessWindowHint);
    bare.show();
    MaterialAlerts::present(u"Не удалось приложить «а.pdf»"_s, u"Первая."_s);
    EXPECT_EQ(MaterialAlerts::heldCount(), 1);
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(testing::waitUntil([&] { return MaterialAlerts::heldCount() == 0; }));
    for (QWidget *other : {&panel, &raised, &bare})
        EXPECT_EQ(other->findChild<QMessageBox *>(), nullptr);
    ASSERT_NE(window.findChild<QMessageBox *>(), nullptr);
    EXPECT_EQ(window.findChild<QMessageBox *>()->text(), u"Первая."_s);
}

TEST(MaterialAlerts, AnAlertPrefersAWindowWithoutASheet)
{
    hideEveryWindow();
    QWidget busy;
    busy.show();
    QDialog sheet(&busy);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    QWidget free;
    free.show();
    busy.activateWindow();
    MaterialAlerts::present(u"Не удалось сохранить заметку"_s, u"Вторая."_s);
    EXPECT_EQ(MaterialAlerts::heldCount(), 0);
    // Not on the sheet either: a sheet holds no alerts of its own.
    EXPECT_EQ(sheet.findChild<QMessageBox *>(), nullptr);
    ASSERT_NE(free.findChild<QMessageBox *>(), nullptr);
    EXPECT_EQ(free.findChild<QMessageBox *>()->text(), u"Вторая."_s);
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

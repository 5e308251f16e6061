#include "MaterialsTestSupport.h"

#include "attachments/AttachmentDropTarget.h"
#include "attachments/MaterialsImport.h"
#include "attachments/MaterialsPill.h"
#include "attachments/MaterialsSection.h"
#include "attachments/MeetingMaterials.h"
#include "attachments/NoteEditorSheet.h"
#include "attachments/ProjectCardMaterials.h"
#include "store/ModelContext.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using Owner = AttachmentStore::Owner;
using testing::runSync;

class MaterialsPlacementTest : public testing::MaterialsViewTest {
protected:
    static QStringList groupNames(const ProjectMaterialsSnapshot &snapshot)
    {
        QStringList names;
        for (const ProjectMaterialGroup &group : snapshot.groups) {
            for (const Attachment &item : group.items)
                names.append(group.projectName + u'/' + item.name());
        }
        return names;
    }
};

TEST_F(MaterialsPlacementTest, AMeetingPageShowsTheSectionOnlyWithOwnOrInheritedMaterials)
{
    const Project parent = archive.project(u"Альфа"_s);
    const Project child = archive.project(u"Бета"_s, parent);
    archive.context().save();
    const Meeting meeting = meetingIn({child});
    QWidget page;
    MeetingMaterials materials(meeting, &archive.context(), &page);
    page.show();
    EXPECT_FALSE(materials.showsSection());
    EXPECT_FALSE(materials.section()->isVisible());
    EXPECT_EQ(materials.pill()->count(), 0);
    EXPECT_EQ(materials.snapshotWrites(), 0);
    const qint64 revision = materials.revision();

    // A material of the parent project: the revision grows, the group shows, the pill stays a menu.
    note(Owner(parent), u"Устав"_s);
    ASSERT_TRUE(testing::waitUntil([&] { return !materials.section()->inheritedCaptions().isEmpty(); }));
    EXPECT_TRUE(materials.section()->isVisible());
    EXPECT_GT(materials.revision(), revision);
    EXPECT_EQ(groupNames(materials.snapshot()), QStringList{u"Альфа/Устав"_s});
    EXPECT_EQ(materials.section()->inheritedCaptions(), QStringList{u"Из проекта «Альфа»"_s});
    EXPECT_EQ(materials.pill()->count(), 0);
    EXPECT_EQ(materials.snapshotWrites(), 1);

    // A new name is read live: the snapshot is not written again.
    AttachmentStore::rename(materials.snapshot().groups[0].items[0], u"Устав 2"_s, archive.context());
    QCoreApplication::processEvents();
    EXPECT_EQ(materials.snapshotWrites(), 1);

    const Attachment own = note(Owner(meeting), u"Своя"_s);
    ASSERT_TRUE(testing::waitUntil([&] { return materials.pill()->count() == 1; }));
    EXPECT_EQ(materials.pill()->text(), u"1"_s);

    // Leaving the project takes the group away; the own material keeps the section.
    Meeting changed = meeting;
    changed.setProjects({});
    archive.context().save();
    ASSERT_TRUE(testing::waitUntil([&] { return materials.snapshot().groups.isEmpty(); }));
    EXPECT_TRUE(materials.section()->isVisible());
    AttachmentStore::remove(own, archive.context());
    ASSERT_TRUE(testing::waitUntil([&] { return !materials.section()->isVisible(); }));
    EXPECT_EQ(materials.pill()->count(), 0);
}

TEST_F(MaterialsPlacementTest, AMeetingWithoutProjectsKeepsItsRevision)
{
    const Meeting meeting = meetingIn({});
    QWidget page;
    MeetingMaterials materials(meeting, &archive.context(), &page);
    note(Owner(meeting), u"Своя"_s);
    note(Owner(archive.project(u"Чужой"_s)), u"Чужая"_s);
    ASSERT_TRUE(testing::waitUntil([&] { return materials.pill()->count() == 1; }));
    EXPECT_EQ(materials.revision(), 0);
    EXPECT_EQ(materials.snapshotWrites(), 0);
}

TEST_F(MaterialsPlacementTest, ThePillBringsTheSectionToTheTopOfThePage)
{
    const Meeting meeting = meetingIn({});
    note(Owner(meeting), u"Своя"_s);
    QScrollArea area;
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    MeetingMaterials materials(meeting, &archive.context(), page);
    column->addWidget(materials.pill());
    auto *transcript = new QWidget(page);
    transcript->setMinimumHeight(2000);
    column->addWidget(transcript);
    column->addWidget(materials.section());
    column->addSpacing(2000);
    area.setWidget(page);
    area.setWidgetResizable(true);
    area.resize(500, 400);
    area.show();
    ASSERT_TRUE(materials.section()->isVisible());
    ASSERT_EQ(area.verticalScrollBar()->value(), 0);
    materials.pill()->click();
    const int top = materials.section()->mapTo(page, QPoint(0, 0)).y();
    ASSERT_GT(top, 2000);
    ASSERT_TRUE(testing::waitUntil([&] { return area.verticalScrollBar()->value() == top; }));
}

TEST_F(MaterialsPlacementTest, TheWholePageTakesDroppedFilesForTheMeeting)
{
    const Meeting meeting = meetingIn({});
    QTemporaryDir sources;
    const QString first = testing::writeTestFile(sources.filePath(u"план.txt"_s), "план");
    const QString second = testing::writeTestFile(sources.filePath(u"смета.csv"_s), "1;2");
    QWidget page;
    page.resize(600, 400);
    MeetingMaterials materials(meeting, &archive.context(), &page);
    page.show();
    AttachmentDropTarget *target = materials.dropTarget();
    EXPECT_TRUE(page.acceptDrops());
    EXPECT_FALSE(materials.section()->acceptDrops());   // the page's target takes them
    EXPECT_EQ(target->prompt(), u"Отпустите, чтобы приложить к встрече"_s);
    EXPECT_EQ(target->hint(), u"Ассистент прочитает файл вместе с транскриптом."_s);
    EXPECT_FALSE(target->isVisible());
    EXPECT_TRUE(target->testAttribute(Qt::WA_TransparentForMouseEvents));

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(sources.path()), QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&page, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(target->isTargeted());
    EXPECT_TRUE(target->isVisible());
    EXPECT_EQ(target->geometry(), page.rect().adjusted(8, 8, -8, -8));
    page.resize(800, 500);
    EXPECT_EQ(target->geometry(), page.rect().adjusted(8, 8, -8, -8));
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&page, &leave);
    EXPECT_FALSE(target->isTargeted());
    ASSERT_TRUE(testing::waitUntil([&] { return !target->isVisible(); }));

    QCoreApplication::sendEvent(&page, &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&page, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(target->isTargeted());
    ASSERT_TRUE(testing::waitUntil([&] { return materials.pill()->count() == 2; }));
    EXPECT_TRUE(materials.section()->isVisible());
    ASSERT_TRUE(testing::waitUntil([&] { return materials.section()->ownRows().size() == 2; }));
}

TEST_F(MaterialsPlacementTest, ThePillsNoteOpensTheEditorOnThePage)
{
    const Meeting meeting = meetingIn({});
    QWidget page;
    MeetingMaterials materials(meeting, &archive.context(), &page);
    page.show();
    Q_EMIT materials.pill()->newNoteRequested();
    NoteEditorSheet *sheet = page.findChild<NoteEditorSheet *>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowTitle(), u"Новая заметка"_s);
    sheet->setName(u"Повестка"_s);
    sheet->save();
    ASSERT_TRUE(testing::waitUntil([&] { return materials.pill()->count() == 1; }));
    EXPECT_EQ(AttachmentStore::attachmentsOf(Owner(meeting))[0].name(), u"Повестка"_s);
}

TEST_F(MaterialsPlacementTest, AProjectCardAlwaysShowsItsSection)
{
    const Project project = archive.project(u"Альфа"_s);
    archive.context().save();
    QWidget card;
    ProjectCardMaterials materials(project, &archive.context(), &card);
    card.show();
    MaterialsSection *section = materials.section();
    EXPECT_TRUE(section->isVisible());
    EXPECT_TRUE(section->showsEmptyZone());
    EXPECT_TRUE(section->acceptDrops());
    Q_EMIT section->noteEditorRequested(NoteEditorRequest::newNote(Owner(project)));
    NoteEditorSheet *sheet = card.findChild<NoteEditorSheet *>();
    ASSERT_NE(sheet, nullptr);
    sheet->setName(u"Устав"_s);
    sheet->setText(u"Цели проекта"_s);
    sheet->save();
    ASSERT_TRUE(testing::waitUntil([&] { return section->ownRows().size() == 1; }));
    EXPECT_FALSE(section->showsEmptyZone());
    EXPECT_EQ(section->ownRows()[0]->summaryText(), u"Заметка · 12\u00A0символов"_s);
}

} // namespace
} // namespace sayloom

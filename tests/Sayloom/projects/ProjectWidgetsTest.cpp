#include "ProjectSidebarHarness.h"

#include "projects/ProjectColorPicker.h"
#include "projects/ProjectNameField.h"
#include "projects/ProjectStatusBadge.h"
#include "projects/ProjectViewStyle.h"
#include "projects/ProjectViewTexts.h"
#include "storage/StoreHealth.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

class ProjectWidgetsTest : public testing::ProjectSidebarTest {
protected:
    void SetUp() override
    {
        ProjectSidebarTest::SetUp();
        StoreHealth::shared().reset();
        saves = QObject::connect(&archive.context(), &ModelContext::didSave, [this] { ++saveCount; });
    }
    void TearDown() override
    {
        QObject::disconnect(saves);
        StoreHealth::shared().reset();
        ProjectSidebarTest::TearDown();
    }

    std::optional<Project> stored(const QUuid &id) const
    {
        reopened = archive.openAgain();
        return testing::fetchById<Project>(reopened->mainContext(), id);
    }

    static void typeInto(QWidget *widget, const QString &text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &press);
        }
    }
    static void press(QWidget *widget, Qt::Key key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
    static void enter(QWidget *widget)
    {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(widget, &event);
    }
    static void leave(QWidget *widget)
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }

    int saveCount = 0;
    QMetaObject::Connection saves;
    mutable std::shared_ptr<ModelContainer> reopened;
};

TEST_F(ProjectWidgetsTest, SectionHeaderShowsCreateOnHoverAndTakesOnlyProjects)
{
    QWidget window;
    auto *header = new ProjectsSectionHeader(&window);
    header->resize(260, 30);
    int created = 0;
    QList<QUuid> dropped;
    header->onCreate = [&] { ++created; };
    header->onDropProject = [&](const QUuid &id) { dropped.append(id); };
    header->setCount(1250);
    window.show();
    EXPECT_EQ(header->countText(), QLocale().toString(1250));

    // The button keeps its place while hidden.
    const QRect place = header->createButton()->geometry();
    EXPECT_FALSE(header->createButton()->isVisible());
    enter(header);
    EXPECT_TRUE(header->isHovered());
    EXPECT_TRUE(header->createButton()->isVisible());
    EXPECT_EQ(header->createButton()->geometry(), place);
    EXPECT_EQ(header->createButton()->toolTip(), u"Новый проект"_s);
    header->createButton()->click();
    EXPECT_EQ(created, 1);
    testing::keepProjectScreenshot(*header, u"section-header-hovered"_s);
    leave(header);
    EXPECT_FALSE(header->createButton()->isVisible());

    const auto meetings = testing::dragOf({planning.id()}, {});
    EXPECT_FALSE(testing::sendDrag(header, QEvent::DragEnter, QPoint(20, 10), *meetings).accepted);
    EXPECT_FALSE(header->isTargeted());

    const QImage plain = header->grab().toImage();
    const auto projects = testing::dragOf({}, {gamma.id(), beta.id()});
    const testing::DragOutcome entered = testing::sendDrag(header, QEvent::DragEnter, QPoint(20, 10), *projects);
    EXPECT_TRUE(entered.accepted);
    EXPECT_EQ(entered.action, Qt::MoveAction);
    EXPECT_TRUE(header->isTargeted());
    const QImage tinted = header->grab().toImage();
    EXPECT_NE(tinted.pixelColor(header->width() / 2, header->height() / 2), plain.pixelColor(header->width() / 2, header->height() / 2));
    testing::keepProjectScreenshot(*header, u"section-header-targeted"_s);
    EXPECT_TRUE(testing::sendDrag(header, QEvent::Drop, QPoint(20, 10), *projects).accepted);
    EXPECT_FALSE(header->isTargeted());
    EXPECT_EQ(dropped, QList<QUuid>{gamma.id()});

    QMimeData broken;
    broken.setData(ProjectTransfer::contentType(), "{\"id\":\"нет\"}");
    testing::sendDrag(header, QEvent::DragEnter, QPoint(20, 10), broken);
    testing::sendDrag(header, QEvent::Drop, QPoint(20, 10), broken);
    EXPECT_EQ(dropped.size(), 1);
    EXPECT_FALSE(header->isTargeted());
}

TEST_F(ProjectWidgetsTest, ColumnHeaderShowsThePlaceOfTheProject)
{
    QStringList calls;
    ProjectColumnHeader header;
    header.onOpenOverview = [&] { calls.append(u"карточка"_s); };
    header.onToggleOwnOnly = [&] { calls.append(u"свои"_s); };
    header.resize(420, 64);
    header.show();

    // A grandchild: its breadcrumb, a meeting count and the switch of a project with subprojects.
    header.setContent(ProjectColumnHeader::contentFor(gamma, {u"Альфа"_s, u"Бета"_s}, 3, true, false, false));
    EXPECT_TRUE(header.breadcrumbLabel()->isVisible());
    EXPECT_EQ(header.breadcrumbLabel()->text(), u"Альфа / Бета"_s);
    EXPECT_EQ(header.nameLabel()->text(), u"Гамма"_s);
    EXPECT_EQ(header.countLabel()->text(), u"3 встречи"_s);
    EXPECT_EQ(header.statusBadge()->text(), u"Активный"_s);
    EXPECT_TRUE(header.ownOnlySwitch()->isVisible());
    EXPECT_EQ(header.ownOnlySwitch()->text(), u"Все"_s);
    EXPECT_EQ(header.ownOnlySwitch()->toolTip(), u"Показаны встречи проекта и его подпроектов. Оставить только свои"_s);
    EXPECT_EQ(header.toolTip(), u"Открыть карточку проекта"_s);
    testing::keepProjectScreenshot(header, u"column-header-grandchild"_s);

    testing::sendClick(header.ownOnlySwitch(), header.ownOnlySwitch()->rect().center());
    testing::sendClick(&header, QPoint(header.width() / 2, header.height() / 2));
    testing::sendClick(header.nameLabel(), QPoint(2, 2));
    EXPECT_EQ(calls, (QStringList{u"свои"_s, u"карточка"_s, u"карточка"_s}));

    // A root without children: no breadcrumb and no switch; own-only names the other state.
    alpha.setStatusRaw(u"paused"_s);
    header.setContent(ProjectColumnHeader::contentFor(alpha, {}, 1, false, true, true));
    EXPECT_FALSE(header.breadcrumbLabel()->isVisible());
    EXPECT_FALSE(header.ownOnlySwitch()->isVisible());
    EXPECT_EQ(header.countLabel()->text(), u"1 встреча"_s);
    EXPECT_EQ(header.statusBadge()->text(), u"На паузе"_s);
    header.setContent(ProjectColumnHeader::contentFor(alpha, {}, 5, true, true, true));
    EXPECT_EQ(header.ownOnlySwitch()->text(), u"Свои"_s);
    EXPECT_EQ(header.ownOnlySwitch()->toolTip(), u"Показаны только встречи самого проекта. Включить встречи подпроектов"_s);
    EXPECT_EQ(header.countLabel()->text(), u"5 встреч"_s);
    testing::keepProjectScreenshot(header, u"column-header-overview"_s);
}

TEST_F(ProjectWidgetsTest, StatusBadgeReadsTheStoredStatus)
{
    struct Case {
        QString stored;
        QString label;
        ProjectViewTexts::StatusTint tint;
    };
    const Case cases[] = {{u"active"_s, u"Активный"_s, ProjectViewTexts::StatusTint::green},
                          {u"paused"_s, u"На паузе"_s, ProjectViewTexts::StatusTint::orange},
                          {u"archived"_s, u"Архив"_s, ProjectViewTexts::StatusTint::secondary},
                          {u"someday"_s, u"Активный"_s, ProjectViewTexts::StatusTint::green}};
    for (const Case &item : cases) {
        SCOPED_TRACE(item.stored.toStdString());
        alpha.setStatusRaw(item.stored);
        ProjectStatusBadge badge(alpha.status());
        EXPECT_EQ(badge.text(), item.label);
        if (item.tint == ProjectViewTexts::StatusTint::secondary)
            continue;
        // The dot sits in the status colour: green or orange.
        badge.resize(badge.sizeHint());
        const QImage image = badge.grab().toImage();
        const QColor dot = image.pixelColor(9 + 3, badge.height() / 2);
        const int hue = item.tint == ProjectViewTexts::StatusTint::green ? 135 : 35;
        EXPECT_LE(std::abs(dot.hue() - hue), 15) << dot.hue();
    }
}

TEST_F(ProjectWidgetsTest, ColorPickerStoresThePickAndMovesTheRing)
{
    acorn.setColorIndex(40);   // outside the palette: the ring sits on the fallback colour
    archive.context().save();
    saveCount = 0;
    ProjectColorPicker picker(acorn, &archive.context());
    picker.show();
    const int fallback = ProjectViewTexts::paletteIndex(acorn);
    EXPECT_EQ(picker.ringIndex(), fallback);
    EXPECT_EQ(picker.cellRect(7).top(), picker.cellRect(0).top());
    EXPECT_EQ(picker.cellRect(8).top(), picker.cellRect(0).bottom() + 1 + ProjectColorPicker::cellSpacing);
    EXPECT_EQ(picker.cellRect(31).left(), picker.cellRect(7).left());
    testing::keepProjectScreenshot(picker, u"color-picker"_s);

    const int chosen = (fallback + 5) % 32;
    testing::sendClick(&picker, picker.cellRect(chosen).center());
    EXPECT_EQ(picker.ringIndex(), chosen);
    EXPECT_EQ(saveCount, 1);
    EXPECT_EQ(stored(acorn.id())->colorIndex(), chosen);
    // The colour already chosen is saved again and the ring stays.
    picker.pick(chosen);
    EXPECT_EQ(saveCount, 2);
    EXPECT_EQ(picker.ringIndex(), chosen);

    // A save that fails is reported; the colour stays in the context for the next save.
    ASSERT_TRUE(archive.runSql(u"CREATE TRIGGER refuse BEFORE UPDATE ON ZPROJECT BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    picker.pick(3);
    ASSERT_TRUE(StoreHealth::shared().failure());
    EXPECT_EQ(StoreHealth::shared().failure()->what, u"цвет проекта"_s);
    EXPECT_EQ(acorn.colorIndex(), 3);
    EXPECT_TRUE(archive.context().hasChanges());
    EXPECT_EQ(stored(acorn.id())->colorIndex(), chosen);
    ASSERT_TRUE(archive.runSql(u"DROP TRIGGER refuse;"_s));

    // A project whose deletion is saved is left alone.
    archive.context().save();
    archive.context().remove(acorn);
    archive.context().save();
    saveCount = 0;
    picker.pick(9);
    EXPECT_EQ(saveCount, 0);
}

TEST_F(ProjectWidgetsTest, NameFieldRenamesWithTheTrimmedText)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new ProjectNameField(alpha, &archive.context(), &window);
    auto *other = new QLineEdit(&window);
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    EXPECT_EQ(field->text(), u"Альфа"_s);
    EXPECT_EQ(field->placeholderText(), u"Название проекта"_s);
    EXPECT_FALSE(field->hasFrame());
    testing::keepProjectScreenshot(*field, u"name-field"_s);

    field->setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return QApplication::focusWidget() == field; }));
    EXPECT_TRUE(field->didEdit());

    struct Case {
        const char *name;
        QString typed;
        QString storedName;
        int saves;
    };
    const Case cases[] = {
        {"spaces around are trimmed", u"  Альфа-2 "_s, u"Альфа-2"_s, 1},
        {"the same name saves nothing", u"Альфа-2"_s, u"Альфа-2"_s, 0},
        {"blank keeps the old name", u"   "_s, u"Альфа-2"_s, 0},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        saveCount = 0;
        field->selectAll();
        press(field, Qt::Key_Backspace);
        typeInto(field, item.typed);
        press(field, Qt::Key_Return);
        EXPECT_EQ(saveCount, item.saves);
        EXPECT_EQ(stored(alpha.id())->name(), item.storedName);
    }
    // After a blank commit the field still shows what was typed.
    EXPECT_EQ(field->text(), u"   "_s);

    // A rename elsewhere does not replace what is being typed; leaving the field commits it.
    field->selectAll();
    press(field, Qt::Key_Backspace);
    typeInto(field, u"Набранное"_s);
    ProjectStore::rename(alpha, u"Чужое"_s);
    EXPECT_EQ(field->text(), u"Набранное"_s);
    other->setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return QApplication::focusWidget() == other; }));
    EXPECT_EQ(stored(alpha.id())->name(), u"Набранное"_s);

    // Unfocused, an outside rename shows at once.
    ProjectStore::rename(alpha, u"Снаружи"_s);
    EXPECT_EQ(field->text(), u"Снаружи"_s);

    // A failed save is reported and the name stays in the context.
    ASSERT_TRUE(archive.runSql(u"CREATE TRIGGER refuse BEFORE UPDATE ON ZPROJECT BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    field->setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return QApplication::focusWidget() == field; }));
    field->selectAll();
    press(field, Qt::Key_Backspace);
    typeInto(field, u"Не сохранится"_s);
    press(field, Qt::Key_Return);
    ASSERT_TRUE(StoreHealth::shared().failure());
    EXPECT_EQ(StoreHealth::shared().failure()->what, u"название проекта"_s);
    EXPECT_EQ(alpha.name(), u"Не сохранится"_s);
    EXPECT_TRUE(archive.context().hasChanges());
    ASSERT_TRUE(archive.runSql(u"DROP TRIGGER refuse;"_s));
}

} // namespace
} // namespace sayloom

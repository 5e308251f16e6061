// The menu bar of a regular window: its menus and entries, the edit entries acting on the focused
// field, and the entries that wait for windows of other areas.

#include "ShellFixture.h"

#include "shell/MainMenu.h"
#include "shell/ShellSlots.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

QStringList titles(QMenu *menu)
{
    QStringList found;
    for (QAction *action : menu->actions())
        found.append(action->isSeparator() ? u"—"_s : action->text());
    return found;
}

QMenu *menuTitled(QMenuBar *bar, const QString &title)
{
    for (QAction *action : bar->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

TEST(MainMenu, HasTheFiveMenusWithTheirEntries)
{
    QMainWindow window;
    QMenuBar *bar = MainMenu::build(&window);
    window.setMenuBar(bar);
    QStringList menus;
    for (QAction *action : bar->actions())
        menus.append(action->text());
    EXPECT_EQ(menus, (QStringList{u"Sayloom"_s, u"Файл"_s, u"Правка"_s, u"Окно"_s, u"Помощь"_s}));
    EXPECT_EQ(titles(menuTitled(bar, u"Sayloom"_s)),
              (QStringList{u"О программе Sayloom"_s, u"—"_s, u"Настройки…"_s, u"—"_s, u"Скрыть Sayloom"_s, u"Завершить Sayloom"_s}));
    EXPECT_EQ(titles(menuTitled(bar, u"Файл"_s)),
              (QStringList{u"Импортировать запись…"_s, u"—"_s, u"Импортировать голосовые отпечатки…"_s,
                           u"Экспортировать голосовые отпечатки…"_s, u"—"_s, u"Показать папку записей в файловом менеджере"_s, u"—"_s,
                           u"Закрыть окно"_s}));
    EXPECT_EQ(titles(menuTitled(bar, u"Правка"_s)),
              (QStringList{u"Отменить"_s, u"Повторить"_s, u"—"_s, u"Вырезать"_s, u"Копировать"_s, u"Вставить"_s, u"Удалить"_s,
                           u"Выбрать все"_s}));
    EXPECT_EQ(titles(menuTitled(bar, u"Окно"_s)),
              (QStringList{u"Свернуть"_s, u"Развернуть"_s, u"—"_s, u"Все окна на передний план"_s}));
    EXPECT_EQ(titles(menuTitled(bar, u"Помощь"_s)), (QStringList{u"Помощь Sayloom"_s}));
    // The keys are Ctrl where the original had ⌘.
    EXPECT_EQ(menuTitled(bar, u"Sayloom"_s)->actions().at(5)->shortcut(), QKeySequence(u"Ctrl+Q"_s));
    EXPECT_EQ(menuTitled(bar, u"Помощь"_s)->actions().at(0)->shortcut(), QKeySequence(u"Ctrl+Shift+?"_s));
}

TEST(MainMenu, EditEntriesActOnTheFocusedField)
{
    QMainWindow window;
    QMenuBar *bar = MainMenu::build(&window);
    window.setMenuBar(bar);
    auto *field = new QLineEdit(u"черновик заметки"_s);
    window.setCentralWidget(field);
    window.show();
    window.activateWindow();
    field->setFocus();
    ASSERT_TRUE(waitUntil([field] { return QApplication::focusWidget() == field; }));
    QMenu *edit = menuTitled(bar, u"Правка"_s);
    const auto entry = [edit](const QString &title) {
        for (QAction *action : edit->actions())
            if (action->text() == title)
                return action;
        return static_cast<QAction *>(nullptr);
    };
    entry(u"Выбрать все"_s)->trigger();
    EXPECT_EQ(field->selectedText(), u"черновик заметки"_s);
    entry(u"Удалить"_s)->trigger();
    EXPECT_EQ(field->text(), QString());
    entry(u"Отменить"_s)->trigger();
    EXPECT_EQ(field->text(), u"черновик заметки"_s);
}

TEST(MainMenu, EntriesOfWindowsNotThereYetAreDisabled)
{
    ShellSlots::shared() = ShellSlots();
    QMainWindow window;
    QMenuBar *bar = MainMenu::build(&window);
    QMenu *file = menuTitled(bar, u"Файл"_s);
    Q_EMIT file->aboutToShow();
    EXPECT_FALSE(file->actions().at(0)->isEnabled());
    int imports = 0;
    ShellSlots::shared().chooseRecordingToImport = [&imports] { ++imports; };
    Q_EMIT file->aboutToShow();
    EXPECT_TRUE(file->actions().at(0)->isEnabled());
    ShellSlots::shared() = ShellSlots();
}

} // namespace

#pragma once

#include <QMenuBar>
#include <QWidget>

namespace sayloom {

class AppDelegate;

// The application's menu bar, one per regular window: the application menu, "Файл", "Правка",
// "Окно" (with the open windows) and "Помощь". Edit entries act on the focused text field;
// window entries on the active window; the delegate carries the application's own actions.
namespace MainMenu {

// Builds the menu bar for `window`; its actions reach `delegate` (none: the current delegate,
// looked up when an entry is chosen).
QMenuBar *build(QWidget *window, AppDelegate *delegate = nullptr);

} // namespace MainMenu

} // namespace sayloom

#include "shell/MainMenu.h"

#include "entry/ProgramInfo.h"
#include "interfacekit/RegularWindows.h"
#include "shell/AppDelegate.h"
#include "shell/QuitRequest.h"
#include "shell/ShellSlots.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace sayloom::MainMenu {

namespace {

// Sends a standard edit action to the focused text field, the way a responder chain would.
void sendToFocus(const char *slot)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return;
    if (qstrcmp(slot, "delete") == 0) {
        if (auto *line = qobject_cast<QLineEdit *>(focus))
            line->del();
        else if (auto *text = qobject_cast<QTextEdit *>(focus))
            text->textCursor().removeSelectedText();
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
            plain->textCursor().removeSelectedText();
        return;
    }
    QMetaObject::invokeMethod(focus, slot);
}

QAction *add(QMenu *menu, const QString &title, const QKeySequence &key, std::function<void()> action,
             std::function<bool()> available = {})
{
    QAction *entry = menu->addAction(title);
    if (!key.isEmpty())
        entry->setShortcut(key);
    QObject::connect(entry, &QAction::triggered, entry, [action = std::move(action)] { action(); });
    if (available)
        QObject::connect(menu, &QMenu::aboutToShow, entry, [entry, available] { entry->setEnabled(available()); });
    return entry;
}

} // namespace

QMenuBar *build(QWidget *window, AppDelegate *given)
{
    QPointer<AppDelegate> fixed(given);
    const auto delegate = [fixed, explicitDelegate = given != nullptr]() -> AppDelegate * {
        return explicitDelegate ? fixed.data() : AppDelegate::current();
    };
    const auto call = [delegate](void (AppDelegate::*action)()) {
        return [delegate, action] {
            if (AppDelegate *target = delegate())
                (target->*action)();
        };
    };
    QPointer<QWidget> owner(window);
    auto *bar = new QMenuBar(window);

    QMenu *application = bar->addMenu(QString::fromUtf16(ProgramInfo::applicationName));
    add(application, u"О программе Sayloom"_s, {}, [owner] {
        QMessageBox::about(owner, u"О программе Sayloom"_s,
                           u"Sayloom "_s + ProgramInfo::version() + u"\nЗапись и расшифровка звонков и встреч."_s);
    });
    application->addSeparator();
    add(application, u"Настройки…"_s, QKeySequence(u"Ctrl+,"_s), call(&AppDelegate::openSettingsFromMenu),
        [] { return ShellSlots::shared().showSettings != nullptr; });
    application->addSeparator();
    add(application, u"Скрыть Sayloom"_s, QKeySequence(u"Ctrl+H"_s), [] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->isWindow() && !(top->windowFlags() & Qt::Popup))
                top->showMinimized();
    });
    add(application, u"Завершить Sayloom"_s, QKeySequence(u"Ctrl+Q"_s), [] { QuitRequest::request(); });

    QMenu *file = bar->addMenu(u"Файл"_s);
    add(file, u"Импортировать запись…"_s, QKeySequence(u"Ctrl+I"_s), call(&AppDelegate::importRecordingFromMenu),
        [] { return ShellSlots::shared().chooseRecordingToImport != nullptr; });
    file->addSeparator();
    add(file, u"Импортировать голосовые отпечатки…"_s, {}, call(&AppDelegate::importVoiceprintsFromMenu),
        [] { return ShellSlots::shared().importVoiceprints != nullptr; });
    add(file, u"Экспортировать голосовые отпечатки…"_s, {}, call(&AppDelegate::exportVoiceprintsFromMenu),
        [] { return ShellSlots::shared().exportVoiceprints != nullptr; });
    file->addSeparator();
    add(file, u"Показать папку записей в файловом менеджере"_s, {}, call(&AppDelegate::revealRecordingsFolder));
    file->addSeparator();
    add(file, u"Закрыть окно"_s, QKeySequence(u"Ctrl+W"_s), [] {
        if (QWidget *active = QApplication::activeWindow())
            active->close();
    });

    QMenu *edit = bar->addMenu(u"Правка"_s);
    add(edit, u"Отменить"_s, QKeySequence(u"Ctrl+Z"_s), [] { sendToFocus("undo"); });
    add(edit, u"Повторить"_s, QKeySequence(u"Ctrl+Shift+Z"_s), [] { sendToFocus("redo"); });
    edit->addSeparator();
    add(edit, u"Вырезать"_s, QKeySequence(u"Ctrl+X"_s), [] { sendToFocus("cut"); });
    add(edit, u"Копировать"_s, QKeySequence(u"Ctrl+C"_s), [] { sendToFocus("copy"); });
    add(edit, u"Вставить"_s, QKeySequence(u"Ctrl+V"_s), [] { sendToFocus("paste"); });
    add(edit, u"Удалить"_s, {}, [] { sendToFocus("delete"); });
    add(edit, u"Выбрать все"_s, QKeySequence(u"Ctrl+A"_s), [] { sendToFocus("selectAll"); });
    // Text fields keep their own keys: the menu's shortcuts act only where no field takes them.
    for (QAction *entry : edit->actions())
        entry->setShortcutContext(Qt::WidgetShortcut);

    QMenu *windows = bar->addMenu(u"Окно"_s);
    const auto rebuildWindows = [windows] {
        // The fixed entries, then the open regular windows.
        const QList<QAction *> entries = windows->actions();
        for (qsizetype i = 4; i < entries.size(); ++i) {
            windows->removeAction(entries.at(i));
            entries.at(i)->deleteLater();
        }
        bool separated = false;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!RegularWindows::shared().contains(top) || !top->isVisible())
                continue;
            if (!separated) {
                windows->addSeparator();
                separated = true;
            }
            QPointer<QWidget> target(top);
            QAction *entry = windows->addAction(top->windowTitle());
            QObject::connect(entry, &QAction::triggered, entry, [target] {
                if (target)
                    RegularWindows::shared().show(target);
            });
        }
    };
    add(windows, u"Свернуть"_s, QKeySequence(u"Ctrl+M"_s), [] {
        if (QWidget *active = QApplication::activeWindow())
            active->showMinimized();
    });
    add(windows, u"Развернуть"_s, {}, [] {
        if (QWidget *active = QApplication::activeWindow())
            active->isMaximized() ? active->showNormal() : active->showMaximized();
    });
    windows->addSeparator();
    add(windows, u"Все окна на передний план"_s, {}, [] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (RegularWindows::shared().contains(top) && top->isVisible())
                top->raise();
    });
    QObject::connect(windows, &QMenu::aboutToShow, windows, rebuildWindows);

    QMenu *help = bar->addMenu(u"Помощь"_s);
    add(help, u"Помощь Sayloom"_s, QKeySequence(u"Ctrl+Shift+?"_s), call(&AppDelegate::openHelpFromMenu),
        [] { return ShellSlots::shared().showMainWindow != nullptr; });
    return bar;
}

} // namespace sayloom::MainMenu

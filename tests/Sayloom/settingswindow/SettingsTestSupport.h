#pragma once

// What the settings window's widget tests share: PNG screenshots kept as test output.

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace sayloom::testing {

// Saves the widget as "<name>.png" in "settings-screenshots" of the test's build folder; answers
// whether it was written.
inline bool keepSettingsScreenshot(QWidget &widget, const QString &name)
{
    const QString folder = QStringLiteral(SAYLOOM_BINARY_DIR "/tests/settings-screenshots");
    QDir().mkpath(folder);
    return widget.grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

// Types the text into the widget key by key, as the keyboard does.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

inline void pressKey(QWidget *widget, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

} // namespace sayloom::testing

#pragma once

// What the shell's widget tests share: the recording flow's state over a real store file with a
// recorder double at its seam, the sounds of the shell counted instead of played, and PNG
// screenshots of widgets kept as test output, checked for text that does not fit.

#include "RecordingFlowSupport.h"

#include "shell/ShellSounds.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QMenu>
#include <QStandardPaths>
#include <QWidget>

#include <gtest/gtest.h>

namespace sayloom::testing {

class ShellTest : public RecordingFlowTest {
protected:
    void SetUp() override
    {
        RecordingFlowTest::SetUp();
        ShellSounds::setPlayer([this](ShellSounds::Sound sound) { played.append(sound); });
    }
    void TearDown() override
    {
        ShellSounds::setPlayer({});
        RecordingFlowTest::TearDown();
    }

    // A state that records at once (its meeting in the store) and is recording when this returns.
    AppState &recordingState()
    {
        AppState &state = makeState();
        state.startRecording(false);
        EXPECT_TRUE(waitUntil([&state] { return state.status() == RecordingStatus::recording && state.recordingStartedAt(); }));
        return state;
    }

    int refusals() const { return int(played.count(ShellSounds::Sound::refusal)); }

    QList<ShellSounds::Sound> played;
};

// The folder where screenshots of widgets are kept: "shell-screenshots" in the test's build folder.
inline QString screenshotFolder()
{
    const QString folder = QStringLiteral(SAYLOOM_BINARY_DIR "/tests/shell-screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Saves the widget as "<name>.png"; answers whether it was written.
inline bool keepScreenshot(QWidget &widget, const QString &name)
{
    return widget.grab().save(screenshotFolder() + u'/' + name + QStringLiteral(".png"));
}

// The entries of a visible menu whose text is wider than the room the menu gives them.
inline QStringList clippedEntries(QMenu &menu)
{
    QStringList clipped;
    const QFontMetrics metrics(menu.font());
    for (QAction *action : menu.actions()) {
        if (!action->isVisible() || action->isSeparator())
            continue;
        const QRect room = menu.actionGeometry(action);
        if (metrics.horizontalAdvance(action->text()) > room.width())
            clipped.append(action->text());
    }
    return clipped;
}

// Widgets below `root` whose text does not fit their width.
QStringList clippedTexts(QWidget &root);

} // namespace sayloom::testing

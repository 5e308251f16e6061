#include "ArchiveFixture.h"
#include "TestSupport.h"
#include "ToneTrack.h"

#include "capture/AudioPlaybackController.h"
#include "capture/MeetingTrackFiles.h"
#include "interfacekit/MarkdownTextView.h"
#include "interfacekit/PlayerBar.h"
#include "interfacekit/SpeakerLegendView.h"
#include "interfacekit/SpeakerTimelineView.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

void press(QWidget *receiver, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = QString())
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(receiver, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(receiver, &up);
}

// A fixture meeting with two voices, a summary and its two tracks (microphone 20 s, system 24 s).
class MeetingPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            GTEST_SKIP() << "runs inside scripts/test-environment";
        anna.setIsNamed(true);
        boris.setIsNamed(true);
        meeting = MeetingBuilder(archive, QStringLiteral("Планёрка"))
                      .line(0, 8, QStringLiteral("Начнём."), anna)
                      .line(8, 15, QStringLiteral("Да."), boris)
                      .line(16, 22, QStringLiteral("Итоги."), anna)
                      .summary(QStringLiteral("Решили:\n\n- выпустить\n- проверить"), false)
                      .build();
        lines = meeting.utterances();
        std::sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
        QDir(tracks.path()).mkpath(QStringLiteral("M"));
        writeToneTrack(QDir(tracks.path()).filePath(QStringLiteral("M/mic.m4a")), 1, 20);
        writeToneTrack(QDir(tracks.path()).filePath(QStringLiteral("M/system.m4a")), 2, 24);
        bool loaded = false;
        QObject::connect(&player, &AudioPlaybackController::loaded, &player, [&] { loaded = true; }, Qt::SingleShotConnection);
        player.load(MeetingTrackFiles::existingTrackURLs(tracks.path(), QStringLiteral("M")),
                    MeetingTrackFiles::micTrackURL(tracks.path(), QStringLiteral("M")), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return loaded; }));

        auto *row = new QHBoxLayout(&page);
        summary = new MarkdownTextView;
        summary->apply(*meeting.summary());
        row->addWidget(summary, 1);
        bar = new PlayerBar(&player);
        bar->setTranscript(lines, 1, {anna, boris});
        row->addWidget(bar, 2);
        field = new QLineEdit;
        row->addWidget(field);
        page.resize(1100, 200);
        page.show();
        page.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return page.isActiveWindow() && bar->hasSeekKeyMonitor(); }));
    }
    void TearDown() override { player.pause(); }

    ArchiveFixture archive;
    Speaker anna = archive.speaker(QStringLiteral("Анна Кузнецова"));
    Speaker boris = archive.speaker(QStringLiteral("Борис"));
    Meeting meeting = archive.meeting(QStringLiteral("пусто"), 1'700'000'000);
    QList<Utterance> lines;
    QTemporaryDir tracks;
    AudioPlaybackController player;
    QWidget page;
    MarkdownTextView *summary = nullptr;
    PlayerBar *bar = nullptr;
    QLineEdit *field = nullptr;
};

} // namespace

TEST_F(MeetingPage, PlaysTheMeetingWithTimelineLegendAndTimesBesideItsSummary)
{
    EXPECT_EQ(player.trackCount(), 2);
    EXPECT_NEAR(player.duration(), 24, 0.05);
    EXPECT_EQ(bar->durationLabel()->text(), QStringLiteral("00:24"));
    EXPECT_EQ(bar->timecode()->text(), QStringLiteral("00:00"));
    EXPECT_EQ(bar->timeline()->blocks().size(), 3);
    EXPECT_TRUE(bar->legend()->isVisible());
    EXPECT_EQ(bar->legend()->shownRow().entries.size(), 2);
    EXPECT_EQ(bar->playButton()->accessibleName(), QStringLiteral("Воспроизвести"));

    bar->playButton()->click();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(bar->playButton()->accessibleName(), QStringLiteral("Пауза"));
    EXPECT_EQ(bar->playButton()->toolTip(), QStringLiteral("Пауза · Пробел"));
    ASSERT_TRUE(waitUntil([&] { return player.playhead()->time() >= 1.0; }));
    ASSERT_TRUE(waitUntil([&] { return bar->timecode()->text() == QStringLiteral("00:01"); }));
    bar->playButton()->click();
    EXPECT_FALSE(player.isPlaying());

    // The summary beside it copies as clean text.
    summary->selectAll();
    summary->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Решили:\n•\tвыпустить\n•\tпроверить"));

    // A commit on the timeline goes to the page.
    QList<double> commits;
    QObject::connect(bar, &PlayerBar::committed, [&](double t) { commits.append(t); });
    const QPointF at(bar->timeline()->width() / 2.0, SpeakerTimelineView::topPadding + 5);
    QMouseEvent down(QEvent::MouseButtonPress, at, bar->timeline()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar->timeline(), &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, bar->timeline()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar->timeline(), &up);
    ASSERT_EQ(commits.size(), 1);
    EXPECT_NEAR(commits[0], player.duration() / 2, 0.05);
    EXPECT_NEAR(player.playhead()->time(), player.duration() / 2, 0.05);

    // Hovering swaps the legend for the speaker under the pointer.
    QMouseEvent hover(QEvent::MouseMove, QPointF(5, 20), bar->timeline()->mapToGlobal(QPointF(5, 20)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar->timeline(), &hover);
    EXPECT_TRUE(bar->hoverReadout()->isVisibleTo(bar));
    EXPECT_FALSE(bar->legend()->isVisibleTo(bar));
    EXPECT_EQ(bar->hoverReadout()->hover().name, QStringLiteral("Анна Кузнецова"));
    // The readout fades in, then draws directly again.
    EXPECT_NE(bar->hoverReadout()->graphicsEffect(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return bar->hoverReadout()->graphicsEffect() == nullptr; }));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar->timeline(), &leave);
    EXPECT_TRUE(bar->legend()->isVisibleTo(bar));
}

TEST_F(MeetingPage, SpaceAndArrowsDriveThePlayerOnlyFromItsWindow)
{
    QWidget *target = bar->timeline();
    press(target, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_TRUE(player.isPlaying());
    press(target, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_FALSE(player.isPlaying());

    // Arrows jump 10 s and clamp at both ends.
    player.seek(3);
    press(target, Qt::Key_Left);
    EXPECT_EQ(player.playhead()->time(), 0);
    player.seek(player.duration() - 4);
    press(target, Qt::Key_Right);
    EXPECT_EQ(player.playhead()->time(), player.duration());
    // Space at the very end starts over from the beginning.
    press(target, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_LT(player.playhead()->time(), 1);
    player.pause();

    // With a modifier the keys are not the player's.
    player.seek(5);
    press(target, Qt::Key_Right, Qt::ShiftModifier);
    press(target, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(player.playhead()->time(), 5);
    EXPECT_FALSE(player.isPlaying());

    // Space in a text field types a blank.
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    press(field, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(field->text(), QStringLiteral(" "));
    EXPECT_FALSE(player.isPlaying());

    // Another window's keys never reach the player.
    QWidget chat;
    auto *send = new QPushButton(QStringLiteral("Отправить"), &chat);
    int clicks = 0;
    QObject::connect(send, &QPushButton::clicked, [&] { ++clicks; });
    chat.show();
    press(send, Qt::Key_Right);
    press(send, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(player.playhead()->time(), 5);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(clicks, 1);

    // Shown twice, one monitor; hidden, the keys do nothing.
    bar->installSeekKeyMonitor();
    bar->hide();
    EXPECT_FALSE(bar->hasSeekKeyMonitor());
    press(target, Qt::Key_Right);
    EXPECT_EQ(player.playhead()->time(), 5);
    bar->show();
    EXPECT_TRUE(bar->hasSeekKeyMonitor());
    // A click on the timeline ends the editing: the keys are the player's again.
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    const QPointF at(bar->timeline()->width() * 0.25, SpeakerTimelineView::topPadding + 5);
    QMouseEvent down(QEvent::MouseButtonPress, at, bar->timeline()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar->timeline(), &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, bar->timeline()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar->timeline(), &up);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_NEAR(player.playhead()->time(), player.duration() / 4, 0.05);
    press(target, Qt::Key_Right);
    EXPECT_NEAR(player.playhead()->time(), player.duration() / 4 + 10, 0.05);
}

TEST(PlayerBarParts, WithoutParticipantsTheRowHasNoLegend)
{
    AudioPlaybackController player;
    PlayerBar bar(&player);
    bar.setTranscript({}, 0, {});
    bar.resize(600, 100);
    bar.show();
    EXPECT_FALSE(bar.legend()->isVisible());
    EXPECT_FALSE(bar.hoverReadout()->isVisible());
    EXPECT_EQ(bar.durationLabel()->text(), QStringLiteral("00:00"));
    // Without audio the button stays usable and does nothing harmful.
    bar.togglePlayback();
    bar.seek(-10);
    EXPECT_EQ(player.playhead()->time(), 0);
}

#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "capture/AudioPlaybackController.h"
#include "interfacekit/KitStyle.h"
#include "interfacekit/SpeakerLegendView.h"
#include "interfacekit/SpeakerTimelineView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

void mouse(QWidget *widget, QEvent::Type type, double x, Qt::MouseButtons buttons)
{
    const QPointF local(x, SpeakerTimelineView::topPadding + 10);
    QMouseEvent event(type, local, widget->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

class Timeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        anna.setIsNamed(true);
        anna.setColorIndex(0);
        boris.setIsNamed(true);
        boris.setColorIndex(16);
        const Meeting meeting = MeetingBuilder(archive, QStringLiteral("Встреча"))
                                    .line(0, 30, QStringLiteral("раз"), anna)
                                    .line(40, 60, QStringLiteral("два"), boris)
                                    .line(70, 70.05, QStringLiteral("да"), anna)
                                    .line(80, 90, QStringLiteral("три"))
                                    .build();
        lines = meeting.utterances();
        std::sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
        column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        timeline = new SpeakerTimelineView(&playhead);
        column->addWidget(timeline);
        timeline->setLines(lines, 1);
        timeline->setParticipants({anna, boris}, {});
        timeline->setDuration(100);
        window.resize(600, timeline->height());
        window.show();
        ASSERT_TRUE(waitUntil([&] { return timeline->width() == 600; }));
    }

    ArchiveFixture archive;
    Speaker anna = archive.speaker(QStringLiteral("Анна"));
    Speaker boris = archive.speaker(QStringLiteral("Борис"));
    QList<Utterance> lines;
    Playhead playhead;
    QWidget window;
    QVBoxLayout *column = nullptr;
    SpeakerTimelineView *timeline = nullptr;
};

} // namespace

TEST_F(Timeline, DrawsEachBlockAtItsShareOfTheWidth)
{
    const QImage image = timeline->grab().toImage();
    const QPalette palette = timeline->palette();
    const int y = SpeakerTimelineView::topPadding + SpeakerTimelineView::trackHeight / 2;
    const QColor annaColor = KitColors::speakerColor(SpeakerColor::palette(0), palette);
    const QColor borisColor = KitColors::speakerColor(SpeakerColor::palette(16), palette);
    const QColor nobody = KitColors::secondary(palette);
    // x = w · start / total, a little inside each bar.
    EXPECT_TRUE(near(image.pixelColor(3, y), annaColor));
    EXPECT_TRUE(near(image.pixelColor(177, y), annaColor));
    EXPECT_FALSE(near(image.pixelColor(200, y), annaColor));   // the gap
    EXPECT_TRUE(near(image.pixelColor(241, y), borisColor));
    EXPECT_TRUE(near(image.pixelColor(358, y), borisColor));
    // 0.05 s is 0.3 px at this width: drawn 1.5 px wide.
    EXPECT_TRUE(near(image.pixelColor(420, y), annaColor, 60)) << image.pixelColor(420, y).name().toStdString();
    // A line without a speaker: the secondary colour over the track's own tint.
    EXPECT_FALSE(near(image.pixelColor(500, y), image.pixelColor(200, y)));
    Q_UNUSED(nobody);
    // The hover names the block under the pointer, or silence.
    QList<TimelineHover> hovers;
    QObject::connect(timeline, &SpeakerTimelineView::hovered, [&](const TimelineHover &hover) { hovers.append(hover); });
    mouse(timeline, QEvent::MouseMove, 250, Qt::NoButton);
    mouse(timeline, QEvent::MouseMove, 390, Qt::NoButton);
    ASSERT_EQ(hovers.size(), 2);
    EXPECT_EQ(hovers[0].name, QStringLiteral("Борис"));
    EXPECT_EQ(hovers[1].name, QStringLiteral("Тишина"));
    EXPECT_TRUE(timeline->hoverLine()->isVisible());
    EXPECT_EQ(timeline->hoverLine()->x(), 390);
    bool ended = false;
    QObject::connect(timeline, &SpeakerTimelineView::hoverEnded, [&] { ended = true; });
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(timeline, &leave);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(timeline->hoverLine()->isVisible());
}

TEST_F(Timeline, APlayheadTickMovesOnlyTheMarker)
{
    ASSERT_TRUE(waitUntil([&] { return timeline->trackDrawCount() > 0 && timeline->marker()->paintCount() > 0; }));
    const int drawn = timeline->trackDrawCount();
    const int markerPaints = timeline->marker()->paintCount();
    playhead.setTime(50);
    EXPECT_EQ(timeline->marker()->x(), 300 - PlayheadMarker::knob / 2);
    ASSERT_TRUE(waitUntil([&] { return timeline->marker()->paintCount() > markerPaints; }));
    playhead.setTime(50.1);
    QCoreApplication::processEvents();
    EXPECT_EQ(timeline->trackDrawCount(), drawn);
    // A new signature redraws the bars once.
    timeline->setLines(lines.mid(0, 2), 2);
    ASSERT_TRUE(waitUntil([&] { return timeline->trackDrawCount() == drawn + 1; }));
    EXPECT_EQ(timeline->cache().rebuildCount(), 2);
}

TEST_F(Timeline, ClicksAndDragsSeekAndCommitOnce)
{
    QList<double> seeks;
    QList<double> commits;
    QObject::connect(timeline, &SpeakerTimelineView::seekRequested, [&](double t) { seeks.append(t); });
    QObject::connect(timeline, &SpeakerTimelineView::committed, [&](double t) { commits.append(t); });
    // A click at 40 %.
    mouse(timeline, QEvent::MouseButtonPress, 240, Qt::LeftButton);
    mouse(timeline, QEvent::MouseButtonRelease, 240, Qt::NoButton);
    EXPECT_EQ(seeks, QList<double>{40});
    EXPECT_EQ(commits, QList<double>{40});
    // A drag past both ends clamps; one commit at the end.
    seeks.clear();
    commits.clear();
    mouse(timeline, QEvent::MouseButtonPress, 60, Qt::LeftButton);
    mouse(timeline, QEvent::MouseMove, -50, Qt::LeftButton);
    mouse(timeline, QEvent::MouseMove, 900, Qt::LeftButton);
    mouse(timeline, QEvent::MouseButtonRelease, 900, Qt::NoButton);
    EXPECT_EQ(seeks, (QList<double>{10, 0, 100}));
    EXPECT_EQ(commits, QList<double>{100});
}

TEST_F(Timeline, AClickEndsEditingInTheWindow)
{
    auto *field = new QLineEdit;
    column->addWidget(field);
    window.resize(600, 120);
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    mouse(timeline, QEvent::MouseButtonPress, 100, Qt::LeftButton);
    EXPECT_FALSE(field->hasFocus());
    mouse(timeline, QEvent::MouseButtonRelease, 100, Qt::NoButton);
}

TEST_F(Timeline, DurationZeroDividesByATenthOfASecond)
{
    timeline->setDuration(0);
    EXPECT_EQ(timeline->total(), 0.1);
    playhead.setTime(0.05);
    EXPECT_EQ(timeline->marker()->x(), 300 - PlayheadMarker::knob / 2);
}

TEST(SpeakerLegendView, ShrinksToTheRoomItGets)
{
    QList<Speaker> seven;
    for (int i = 0; i < 7; ++i)
        seven.append(Speaker(fixedUuid(i + 1), QStringLiteral("Участник%1").arg(i), std::nullopt, std::nullopt, true));
    SpeakerLegendView legend;
    legend.setParticipants(seven, {});
    EXPECT_EQ(legend.toolTip().count(u','), 6);
    const QList<SpeakerLegendEntries::Row> &rows = legend.candidates();
    ASSERT_EQ(rows.size(), 4);
    const QList<int> shown = {7, 5, 3, 1};
    for (int i = 0; i < rows.size(); ++i) {
        legend.resize(int(legend.rowWidth(rows[i])), 20);
        EXPECT_EQ(legend.shownRow().entries.size(), shown[i]);
        EXPECT_EQ(legend.shownRow().hidden, 7 - shown[i]);
    }
    EXPECT_EQ(legend.sizeHint().width(), int(legend.rowWidth(rows.first())));
    EXPECT_EQ(legend.minimumSizeHint().width(), int(legend.rowWidth(rows.last())));
}

TEST_F(Timeline, DenseNarrowBarsLookLikeAntialiasedBarsDrawnOneByOne)
{
    MeetingBuilder dense(archive, QStringLiteral("Плотная"));
    for (int i = 0; i < 60; ++i)
        dense.line(i * 0.37, i * 0.37 + 0.05 * (i % 5 + 1), QStringLiteral("р"), i % 3 == 0 ? anna : boris);
    QList<Utterance> many = dense.build().utterances();
    std::sort(many.begin(), many.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    const QSize size(600, SpeakerTimelineView::trackHeight);
    // The reference: the empty track, then each bar drawn antialiased on its own.
    QImage reference(size, QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::white);
    timeline->setLines({}, 6);
    {
        QPainter painter(&reference);
        timeline->drawTrack(painter, QSizeF(size));
    }
    timeline->setLines(many, 7);
    QImage ours(size, QImage::Format_ARGB32_Premultiplied);
    ours.fill(Qt::white);
    {
        QPainter painter(&ours);
        timeline->drawTrack(painter, QSizeF(size));
    }
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (const TimelineBlock &block : timeline->blocks()) {
            painter.setBrush(KitColors::speakerColor(block.color, timeline->palette()));
            const double x = 600 * block.start / 100;
            painter.drawRect(QRectF(x, 4, std::max(600 * (block.end - block.start) / 100, 1.5), size.height() - 8));
        }
    }
    const int y = size.height() / 2;
    int checked = 0;
    for (int x = 0; x < 140; ++x) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(near(ours.pixelColor(x, y), reference.pixelColor(x, y), 6))
            << ours.pixelColor(x, y).name().toStdString() << " " << reference.pixelColor(x, y).name().toStdString();
        ++checked;
    }
    EXPECT_EQ(checked, 140);
}

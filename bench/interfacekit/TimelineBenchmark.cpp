// The speaker timeline of a 3-hour meeting with 5,000 lines and 8 voices at 1,280 px: drawing the
// track from warm blocks (target under 8 ms), a rebuild after a new signature, and one playhead
// tick (the marker moves; the bars are not drawn).

#include "common/BenchFigure.h"

#include "capture/AudioPlaybackController.h"
#include "interfacekit/SpeakerTimelineView.h"
#include "records/Speaker.h"
#include "records/Utterance.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

namespace {

using namespace sayloom;

constexpr double meetingSeconds = 3 * 3600;
constexpr int lineCount = 5000;
constexpr int voiceCount = 8;
constexpr int trackWidth = 1280;
const std::string input = "3 h, 5000 lines, 8 voices, 1280 px";

struct GeneratedMeeting {
    QList<Speaker> voices;
    QList<Utterance> lines;
};

GeneratedMeeting generateMeeting()
{
    GeneratedMeeting meeting;
    for (int i = 0; i < voiceCount; ++i)
        meeting.voices.append(Speaker(QUuid::createUuid(), QStringLiteral("Участник %1").arg(i + 1), std::nullopt, std::nullopt, true, false, i * 4));
    QRandomGenerator random(43);
    const double step = meetingSeconds / lineCount;
    for (int i = 0; i < lineCount; ++i) {
        const double start = i * step + random.bounded(0.5);
        const double length = 0.3 + random.bounded(step);
        meeting.lines.append(Utterance(QUuid::createUuid(), start, start + length, QStringLiteral("реплика"), std::nullopt,
                                       meeting.voices[int(random.bounded(voiceCount))]));
    }
    return meeting;
}

GeneratedMeeting *meeting = nullptr;
Playhead *playhead = nullptr;
SpeakerTimelineView *timeline = nullptr;

void warmRepaint(benchmark::State &state)
{
    QImage image(trackWidth, SpeakerTimelineView::trackHeight, QImage::Format_ARGB32_Premultiplied);
    timeline->blocks();
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        timeline->drawTrack(painter, QSizeF(image.size()));
    }
    state.counters["blocks"] = double(timeline->blocks().size());
    int withoutSpeaker = 0;
    for (const TimelineBlock &block : timeline->blocks())
        withoutSpeaker += block.color == SpeakerColor::secondary() ? 1 : 0;
    state.counters["withoutSpeaker"] = withoutSpeaker;
}

void rebuildAfterNewSignature(benchmark::State &state)
{
    QImage image(trackWidth, SpeakerTimelineView::trackHeight, QImage::Format_ARGB32_Premultiplied);
    qint64 signature = 100;
    for (auto _ : state) {
        timeline->setLines(meeting->lines, ++signature);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        timeline->drawTrack(painter, QSizeF(image.size()));
    }
}

void playheadTick(benchmark::State &state)
{
    double time = 0;
    const int drawnBefore = timeline->trackDrawCount();
    for (auto _ : state) {
        time += 0.1;
        playhead->setTime(time);
        // Painted now rather than at the next frame: the tick's whole cost, the track under the
        // marker's old and new places included.
        timeline->marker()->repaint();
    }
    state.counters["trackDraws"] = double(timeline->trackDrawCount() - drawnBefore);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    GeneratedMeeting generated = generateMeeting();
    meeting = &generated;
    Playhead sharedPlayhead;
    playhead = &sharedPlayhead;
    QWidget window;
    timeline = new SpeakerTimelineView(&sharedPlayhead, &window);
    timeline->setLines(generated.lines, 1);
    timeline->setParticipants(generated.voices, {});
    timeline->setDuration(meetingSeconds);
    window.resize(trackWidth, timeline->height());
    timeline->resize(trackWidth, timeline->height());
    window.show();
    QCoreApplication::processEvents();

    benchmark::RegisterBenchmark("WarmRepaint", warmRepaint)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RebuildAfterNewSignature", rebuildAfterNewSignature)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PlayheadTick", playheadTick)->Unit(benchmark::kMicrosecond);
    sayloom::bench::RunCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    using sayloom::bench::Figure;
    Figure warm("interfacekit", "timeline repaint from warm blocks", input, 1, "ms");
    warm.ours = collector.milliseconds("WarmRepaint").value_or(NAN);
    sayloom::bench::printFigure(warm.oursAtMost(8, "< 8 ms"));
    Figure rebuild("interfacekit", "timeline rebuild after a new signature, with repaint", input, 1, "ms");
    rebuild.ours = collector.milliseconds("RebuildAfterNewSignature").value_or(NAN);
    sayloom::bench::printFigure(rebuild.noTarget());
    Figure tick("interfacekit", "playhead tick (marker moved and painted)", input, 1, "ms");
    tick.ours = collector.milliseconds("PlayheadTick").value_or(NAN);
    sayloom::bench::printFigure(tick.noTarget());
    Figure draws("interfacekit", "track drawings during playhead ticks", input, 1, "count");
    draws.ours = collector.largestCounter("PlayheadTick", "trackDraws").value_or(NAN);
    sayloom::bench::printFigure(draws.oursAtMost(0, "0"));
    meeting = nullptr;
    return 0;
}

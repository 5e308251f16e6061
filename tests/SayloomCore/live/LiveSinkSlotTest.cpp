#include "live/LiveAudioIntake.h"
#include "live/LiveSinkSlot.h"

#include "LiveCueSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

struct Tone {
    std::vector<float> data = std::vector<float>(1600, 0.1f);
    AudioSamples samples{data.data(), 1600, 1, 16000};
};

} // namespace

TEST(LiveSinkSlot, AudioReachesOnlyTheAttachedIntakeAndTheOriginArrivesAtAttach)
{
    LiveSinkSlot slot;
    Tone tone;
    slot.appendSystemAudio(tone.samples, 0);   // nobody listens: dropped
    slot.setTimeOrigin(100.0);
    slot.setTimeOrigin(200.0);                 // a second report is ignored
    EXPECT_EQ(slot.timeOrigin(), 100.0);

    auto intake = std::make_shared<LiveAudioIntake>();
    slot.attach(intake);
    EXPECT_EQ(intake->timeOrigin(), 100.0);
    slot.appendSystemAudio(tone.samples, 1.0);
    slot.appendMicAudio(tone.samples, 101.5);
    auto queues = intake->take();
    ASSERT_EQ(queues.system.size(), 1u);
    ASSERT_EQ(queues.mic.size(), 1u);
    EXPECT_DOUBLE_EQ(queues.mic[0].time, 1.5);

    // Detaching another object changes nothing; detaching the intake stops the audio.
    LiveAudioIntake other;
    slot.detach(&other);
    slot.appendSystemAudio(tone.samples, 2.0);
    EXPECT_EQ(intake->take().system.size(), 1u);
    slot.detach(intake.get());
    slot.appendSystemAudio(tone.samples, 3.0);
    EXPECT_TRUE(intake->take().system.empty());
}

TEST(LiveSinkSlot, AnOriginReportedAfterAttachIsForwardedOnce)
{
    LiveSinkSlot slot;
    auto intake = std::make_shared<LiveAudioIntake>();
    slot.attach(intake);
    Tone tone;
    slot.appendMicAudio(tone.samples, 50.5);   // before the origin: waits in the intake
    slot.setTimeOrigin(50.0);
    slot.setTimeOrigin(60.0);
    EXPECT_EQ(intake->timeOrigin(), 50.0);
    const auto queues = intake->take();
    ASSERT_EQ(queues.mic.size(), 1u);
    EXPECT_DOUBLE_EQ(queues.mic[0].time, 0.5);
}

TEST(LiveCueBuffer, KeepsTheNewestCuesButEverySessionsSummary)
{
    LiveCueBuffer buffer;
    buffer.append(u"first"_s, {tile(u"a"_s, u"Анна"_s, true)}, 0);
    buffer.append(u"ended"_s, {}, 1);
    for (int i = 0; i < LiveCueBuffer::capacity - 1; ++i)
        buffer.append(u"main"_s, {tile(u"b"_s, u"Борис"_s, i % 2 == 0)}, 2 + i);
    EXPECT_EQ(buffer.count(), LiveCueBuffer::capacity);
    const auto all = buffer.snapshot(std::nullopt);
    EXPECT_EQ(all.first().session, u"ended"_s);   // the very first cue is gone
    const auto summaries = buffer.summaries();
    EXPECT_TRUE(summaries.contains(u"first"_s));
    ASSERT_TRUE(summaries.contains(u"ended"_s));
    EXPECT_TRUE(summaries[u"ended"_s].keys.isEmpty());
    EXPECT_TRUE(summaries[u"ended"_s].names.isEmpty());
}

TEST(LiveCueBuffer, SetsAsideALoneOwnTileSessionOnlyAmongSeveral)
{
    const QList<BridgeTile> own{tile(u"me"_s, u"Иван"_s, true, true)};
    const QList<BridgeTile> call{tile(u"me2"_s, u"Иван"_s, false, true), tile(u"a"_s, u"Анна"_s, true),
                                 tile(u"b"_s, u"Борис"_s, false)};
    {
        LiveCueBuffer single;
        single.append(u"solo"_s, own, 1);
        single.append(u"solo"_s, own, 2);
        EXPECT_EQ(single.snapshot(std::nullopt).size(), 2);
    }
    {
        LiveCueBuffer several;
        several.append(u"solo"_s, own, 1);
        several.append(u"tab"_s, call, 2);
        several.append(u"solo"_s, own, 3);
        const auto kept = several.snapshot(std::nullopt);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(kept.first().session, u"tab"_s);
    }
    {
        // When every session would go, none does.
        LiveCueBuffer twoLone;
        twoLone.append(u"one"_s, own, 1);
        twoLone.append(u"two"_s, own, 2);
        EXPECT_EQ(twoLone.snapshot(std::nullopt).size(), 2);
    }
}

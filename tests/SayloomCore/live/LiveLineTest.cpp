#include "live/LiveLine.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace Qt::StringLiterals;
using Track = LiveAudioIntake::Track;

namespace {

LiveLine line(qint64 id, Track track, const QString &text, bool interim = false)
{
    LiveLine l;
    l.id = id;
    l.track = track;
    l.text = text;
    l.speaker = track == Track::mic ? LiveSpeaker::owner() : LiveSpeaker::unknown();
    l.isInterim = interim;
    return l;
}

QStringList texts(const QList<LiveLine> &lines)
{
    QStringList out;
    for (const LiveLine &l : lines)
        out.append(l.text);
    return out;
}

} // namespace

TEST(LiveLine, IdentitiesOfASession)
{
    EXPECT_EQ(LiveLine::firstFinalID(3), 12884901888);
    EXPECT_EQ(LiveLine::interimID(3, Track::system), -7);
    EXPECT_EQ(LiveLine::interimID(3, Track::mic), -8);
    EXPECT_EQ(LiveLine::firstFinalID(0), 0);
    // The ids of session 1 end long before session 2's begin.
    EXPECT_LT(LiveLine::firstFinalID(1) + (qint64(1) << 31), LiveLine::firstFinalID(2));
}

TEST(LiveTranscriptLines, AppliesUpdatesInOrder)
{
    LiveTranscriptLines lines;
    lines.apply({{line(10, Track::mic, u"эхо и я"_s)}, {}, {}, {}});
    lines.apply({{}, {99}, {}, {}});   // an id never received changes nothing
    EXPECT_EQ(texts(lines.finals()), (QStringList{u"эхо и я"_s}));

    // A corrected microphone line: withdrawn and re-made under a new id.
    lines.apply({{line(11, Track::mic, u"и я"_s)}, {10}, {}, {}});
    EXPECT_EQ(texts(lines.finals()), (QStringList{u"и я"_s}));

    lines.apply({{}, {}, {line(-3, Track::system, u"раз"_s, true)}, {}});
    lines.apply({{}, {}, {line(-3, Track::system, u"раз два"_s, true)}, {}});
    EXPECT_EQ(texts(lines.interims()), (QStringList{u"раз два"_s}));
    lines.apply({{}, {}, {}, {Track::mic}});   // no microphone interim: nothing changes
    EXPECT_EQ(lines.interims().size(), 1);
    lines.apply({{line(12, Track::system, u"раз два три"_s)}, {}, {}, {Track::system}});
    EXPECT_TRUE(lines.interims().isEmpty());
    EXPECT_EQ(texts(lines.finals()), (QStringList{u"и я"_s, u"раз два три"_s}));
}

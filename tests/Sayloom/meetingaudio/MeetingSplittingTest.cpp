// Splitting a finished meeting through the application state: the points it refuses and the track
// health of both halves, on a real store and tracks of given lengths made by the ffmpeg program.

#include "MediaTools.h"
#include "StateFixture.h"
#include "TestSupport.h"

#include "appstate/AppState.h"
#include "meetingaudio/MeetingSplitting.h"
#include "records/Records.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

class MeetingSplittingTest : public StateFixture {
public:
    // A finished meeting with a tone track per (file name, seconds) and lines starting at `starts`.
    Meeting meeting(const QList<std::pair<QString, double>> &tracks, const QList<double> &starts)
    {
        Meeting meeting = store.meeting(u"Длинная"_s, Meeting::newAudioFolderName());
        double longest = 0;
        for (const auto &[name, seconds] : tracks) {
            longest = std::max(longest, seconds);
            const QStringList format = name.endsWith(u".m4a"_s) ? QStringList{u"-c:a"_s, u"aac"_s, u"-f"_s, u"ipod"_s}
                                                                 : QStringList{u"-c:a"_s, u"pcm_s16le"_s, u"-f"_s, u"caf"_s};
            EXPECT_TRUE(runTool(u"ffmpeg"_s, QStringList{u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                                          u"sine=frequency=440:sample_rate=48000:duration="_s
                                                              + QString::number(seconds)}
                                                 + format + QStringList{folderOf(meeting) + u'/' + name}));
        }
        meeting.setDuration(longest);
        for (const double start : starts)
            store.line(meeting, start);
        store.context().save();
        return meeting;
    }
    QString folderOf(const Meeting &meeting) const { return store.recordingsRoot() + u'/' + *meeting.audioFolder(); }
    // The source meeting and the new one, as stored.
    std::pair<Meeting, Meeting> halves(const Meeting &source)
    {
        reader = store.openAgain();
        QList<Meeting> meetings = reader->mainContext().fetch(FetchDescriptor<Meeting>());
        EXPECT_EQ(meetings.size(), 2);
        if (meetings[0].id() != source.id())
            std::swap(meetings[0], meetings[1]);
        return {meetings[0], meetings[1]};
    }

    std::shared_ptr<ModelContainer> reader;
};

TEST_F(MeetingSplittingTest, PointsOutsideTheLinesAndUnfinishedMeetingsAreRefused)
{
    AppState &state = makeState();
    const Meeting source = meeting({{u"system.m4a"_s, 8}}, {1, 4});
    for (const double at : {-1.0, 0.0, 1.0, 4.5}) {
        SCOPED_TRACE(at);
        runSync(MeetingSplitting::splitMeeting(state, source, at, interaction));
        EXPECT_EQ(alerts, QStringList{u"Не удалось разделить встречу: В этой точке нельзя разделить встречу."_s});
        alerts.clear();
    }
    for (const QString &stage : {u"processing"_s, u"recording"_s, u"recorded"_s}) {
        Meeting unfinished = meeting({{u"system.m4a"_s, 4}}, {1, 3});
        unfinished.setProcessingState(stage);
        store.context().save();
        runSync(MeetingSplitting::splitMeeting(state, unfinished, 2, interaction));
        EXPECT_EQ(alerts, QStringList{u"Разделить можно только готовую встречу"_s});
        alerts.clear();
    }
    EXPECT_EQ(store.openAgain()->mainContext().fetch(FetchDescriptor<Meeting>()).size(), 4);
}

TEST_F(MeetingSplittingTest, AtALinesStartThatLineGoesToTheNewMeetingAndACafMicBecomesM4a)
{
    AppState &state = makeState();
    const Meeting source = meeting({{u"mic.caf"_s, 6}, {u"system.m4a"_s, 6}}, {1, 3, 5});
    runSync(MeetingSplitting::splitMeeting(state, source, 3, interaction));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
    const auto [head, tail] = halves(source);
    EXPECT_EQ(head.utterances().size(), 1);
    EXPECT_EQ(tail.utterances().size(), 2);
    EXPECT_EQ(QDir(folderOf(head)).entryList(QDir::Files, QDir::Name), (QStringList{u"mic.m4a"_s, u"system.m4a"_s}));
}

TEST_F(MeetingSplittingTest, TrackHealthOfBothHalves)
{
    const struct {
        const char *name;
        QList<std::pair<QString, double>> tracks;
        double gap;
        bool imported;
        bool headMicTruncated, headSystemTruncated, tailMicTruncated, tailSystemTruncated;
    } cases[] = {
        // 3 s of microphone against 40 s of system audio is under a tenth; 5 s is not.
        {"mic 3 s of 40", {{u"mic.m4a"_s, 3}, {u"system.m4a"_s, 80}}, 0, false, true, false, true, false},
        {"mic 5 s of 40", {{u"mic.m4a"_s, 5}, {u"system.m4a"_s, 80}}, 0, false, false, false, true, false},
        // The tail's system part is 15 s of a 40 s half: under half.
        {"system 15 s of 40", {{u"mic.m4a"_s, 80}, {u"system.m4a"_s, 55}}, 0, false, false, false, false, true},
        {"gap 12 s", {{u"mic.m4a"_s, 80}, {u"system.m4a"_s, 80}}, 12, false, false, true, false, true},
        {"short halves, gap 9 s", {{u"mic.m4a"_s, 2}, {u"system.m4a"_s, 20}}, 9, false, false, false, false, false},
        {"imported", {{u"system.m4a"_s, 80}}, 12, true, false, false, false, false},
    };
    AppState &state = makeState();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        const double at = c.tracks.last().second >= 40 ? 40 : 10;
        Meeting source = meeting(c.tracks, {1, at + 1});
        source.setSystemTrackGapSeconds(c.gap);
        source.setImportedMixedTrack(c.imported);
        source.setSystemTrackTruncated(true);
        store.context().save();
        runSync(MeetingSplitting::splitMeeting(state, source, at, interaction));
        ASSERT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
        const auto [head, tail] = halves(source);
        EXPECT_EQ(head.micTrackTruncated(), c.headMicTruncated);
        EXPECT_EQ(head.systemTrackTruncated(), c.headSystemTruncated);
        EXPECT_EQ(tail.micTrackTruncated(), c.tailMicTruncated);
        EXPECT_EQ(tail.systemTrackTruncated(), c.tailSystemTruncated);
        EXPECT_EQ(tail.systemTrackGapSeconds(), c.imported ? 0 : c.gap);
        // Each case starts from an empty archive.
        reader.reset();
        for (Meeting meeting : store.context().fetch(FetchDescriptor<Meeting>()))
            store.context().remove(meeting);
        store.context().save();
    }
}

} // namespace

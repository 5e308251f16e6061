// Merging and splitting finished meetings through the application state, on a real store and real tracks.

#include "StateFixture.h"
#include "MediaTools.h"
#include "TestSupport.h"

#include "appstate/AppState.h"
#include "audio/AudioFileReader.h"
#include "capture/AudioRecorder.h"
#include "meetingaudio/MeetingMerging.h"
#include "meetingaudio/MeetingSplitting.h"
#include "records/Records.h"
#include "settings/AppSettings.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

class MeetingMergingTest : public StateFixture {
public:
    // A finished meeting starting at `startedAt` with tone tracks of `seconds` and one line at 1 s.
    Meeting meeting(const QString &title, double startedAt, const QStringList &tracks, double seconds)
    {
        Meeting meeting = store.ArchiveFixture::meeting(title, startedAt);
        const QString folder = Meeting::newAudioFolderName();
        meeting.setAudioFolder(folder);
        meeting.setDuration(seconds);
        for (const QString &name : tracks) {
            const QString path = folderOf(meeting) + u'/' + name;
            QDir().mkpath(folderOf(meeting));
            const QStringList format = name.endsWith(u".m4a"_s) ? QStringList{u"-c:a"_s, u"aac"_s, u"-f"_s, u"ipod"_s}
                                                                 : QStringList{u"-c:a"_s, u"pcm_s16le"_s, u"-f"_s, u"caf"_s};
            EXPECT_TRUE(runTool(u"ffmpeg"_s, QStringList{u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                                          u"sine=frequency=440:sample_rate=48000:duration="_s
                                                              + QString::number(seconds)}
                                                 + format + QStringList{path}));
        }
        store.line(meeting, 1.0, title);
        store.context().save();
        return meeting;
    }
    QString folderOf(const Meeting &meeting) const { return store.recordingsRoot() + u'/' + *meeting.audioFolder(); }
    QStringList filesOf(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

};

} // namespace

TEST_F(MeetingMergingTest, ThreeMeetingsJoinIntoTheEarliestWithLinesOnTheJoinedTimeline)
{
    AppState &state = makeState();
    const Meeting first = meeting(u"Первая"_s, 1000, {u"mic.caf"_s, u"system.m4a"_s}, 3.0);
    const Meeting second = meeting(u"Вторая"_s, 2000, {u"mic.m4a"_s, u"system.m4a"_s}, 2.0);
    const Meeting third = meeting(u"Третья"_s, 3000, {u"system.m4a"_s}, 4.0);
    const QString secondFolder = folderOf(second);
    // Selected out of order and with a repeat.
    runSync(MeetingMerging::mergeMeetings(state, {third, first, second, third}, interaction));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();

    const auto reader = store.openAgain();
    const QList<Meeting> meetings = reader->mainContext().fetch(FetchDescriptor<Meeting>());
    ASSERT_EQ(meetings.size(), 1);
    const Meeting &kept = meetings.first();
    EXPECT_EQ(kept.id(), first.id());
    QList<std::pair<double, QString>> lines;
    for (const Utterance &line : kept.utterances())
        lines.append({line.start(), line.text()});
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_NEAR(lines[0].first, 1.0, 1e-6);
    EXPECT_NEAR(lines[1].first, 4.0, 0.03);
    EXPECT_EQ(lines[1].second, u"Вторая"_s);
    EXPECT_NEAR(lines[2].first, 6.0, 0.03);
    EXPECT_EQ(filesOf(folderOf(first)), (QStringList{u"mic.m4a"_s, u"system.m4a"_s}));
    EXPECT_NEAR(AudioFileReader::decodedDuration(folderOf(first) + u"/system.m4a"_s), 9.0, 0.05);
    EXPECT_NEAR(AudioFileReader::decodedDuration(folderOf(first) + u"/mic.m4a"_s), 9.0, 0.05);
    EXPECT_FALSE(QFileInfo::exists(secondFolder));
    EXPECT_TRUE(QDir(store.recordingsRoot()).entryList({u".merge-tmp-*"_s}, QDir::AllEntries | QDir::Hidden).isEmpty());
    EXPECT_FALSE(state.operations().isBusy(OperationChannel::merge));
}

TEST_F(MeetingMergingTest, AFailedRecordMergePutsTheOriginalTracksBack)
{
    AppState &state = makeState();
    const Meeting first = meeting(u"Первая"_s, 1000, {u"mic.caf"_s, u"system.m4a"_s}, 2.0);
    const Meeting second = meeting(u"Вторая"_s, 2000, {u"mic.m4a"_s, u"system.m4a"_s}, 2.0);
    const QByteArray micBefore = AppStateStore::readFile(folderOf(first) + u"/mic.caf"_s);
    const QByteArray systemBefore = AppStateStore::readFile(folderOf(first) + u"/system.m4a"_s);
    // The record merge moves lines; the store refuses it.
    ASSERT_TRUE(store.runSql(u"CREATE TRIGGER refuse BEFORE UPDATE ON ZUTTERANCE BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    runSync(MeetingMerging::mergeMeetings(state, {first, second}, interaction));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(u"Не удалось объединить встречи: "_s)) << alerts.first().toStdString();
    EXPECT_EQ(filesOf(folderOf(first)), (QStringList{u"mic.caf"_s, u"system.m4a"_s}));
    EXPECT_EQ(AppStateStore::readFile(folderOf(first) + u"/mic.caf"_s), micBefore);
    EXPECT_EQ(AppStateStore::readFile(folderOf(first) + u"/system.m4a"_s), systemBefore);
    EXPECT_EQ(store.openAgain()->mainContext().fetchCount(FetchDescriptor<Meeting>()), 2);
    EXPECT_TRUE(QFileInfo::exists(folderOf(second)));
}

TEST_F(MeetingMergingTest, UnfinishedOrBusyMeetingsAreRefused)
{
    AppState &state = makeState();
    Meeting first = meeting(u"Первая"_s, 1000, {u"system.m4a"_s}, 1.0);
    const Meeting second = meeting(u"Вторая"_s, 2000, {u"system.m4a"_s}, 1.0);
    first.setProcessingState(u"processing"_s);
    store.context().save();
    runSync(MeetingMerging::mergeMeetings(state, {first, second}, interaction));
    EXPECT_EQ(alerts, QStringList{u"Объединить можно только готовые встречи"_s});

    alerts.clear();
    first.setProcessingState(u"done"_s);
    store.context().save();
    state.meetingPipeline().enqueue(MeetingPipelineJob{second, std::nullopt, std::nullopt});
    runSync(MeetingMerging::mergeMeetings(state, {first, second}, interaction));
    EXPECT_EQ(alerts, QStringList{u"Встреча занята"_s});
    EXPECT_EQ(store.context().fetchCount(FetchDescriptor<Meeting>()), 2);
}

TEST_F(MeetingMergingTest, ASplitMovesTheTailsLinesAndAudioIntoANewMeeting)
{
    AppState &state = makeState();
    Meeting source = meeting(u"Длинная"_s, 1000, {u"mic.caf"_s, u"system.m4a"_s}, 8.0);
    for (const double start : {3.0, 5.0, 7.0})
        store.line(source, start, u"после"_s);
    store.context().save();

    // Not at a point between lines: before every line, at 0.
    for (const double at : {0.5, 0.0}) {
        runSync(MeetingSplitting::splitMeeting(state, source, at, interaction));
        EXPECT_EQ(alerts, QStringList{u"Не удалось разделить встречу: В этой точке нельзя разделить встречу."_s});
        alerts.clear();
    }

    runSync(MeetingSplitting::splitMeeting(state, source, 4.0, interaction));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
    const auto reader = store.openAgain();
    QList<Meeting> meetings = reader->mainContext().fetch(FetchDescriptor<Meeting>());
    ASSERT_EQ(meetings.size(), 2);
    if (meetings[0].id() != source.id())
        std::swap(meetings[0], meetings[1]);
    const auto starts = [](const Meeting &meeting) {
        QList<double> values;
        for (const Utterance &line : meeting.utterances())
            values.append(line.start());
        std::sort(values.begin(), values.end());
        return values;
    };
    EXPECT_EQ(starts(meetings[0]), (QList<double>{1.0, 3.0}));
    const QList<double> tailStarts = starts(meetings[1]);
    ASSERT_EQ(tailStarts.size(), 2);
    EXPECT_NEAR(tailStarts[0], 1.0, 1e-6);
    EXPECT_NEAR(tailStarts[1], 3.0, 1e-6);
    const QString head = folderOf(meetings[0]);
    const QString tail = folderOf(meetings[1]);
    EXPECT_EQ(filesOf(head), (QStringList{u"mic.m4a"_s, u"system.m4a"_s}));
    EXPECT_EQ(filesOf(tail), (QStringList{u"mic.m4a"_s, u"system.m4a"_s}));
    const QStringList files{head + u"/mic.m4a"_s, head + u"/system.m4a"_s, tail + u"/mic.m4a"_s, tail + u"/system.m4a"_s};
    for (const QString &file : files)
        EXPECT_NEAR(AudioFileReader::decodedDuration(file), 4.0, 0.05) << file.toStdString();
    EXPECT_TRUE(QDir(store.recordingsRoot()).entryList({u".split-tmp-*"_s}, QDir::AllEntries | QDir::Hidden).isEmpty());
    EXPECT_FALSE(state.operations().isBusy(OperationChannel::split));
}

TEST_F(MeetingMergingTest, ASplitWhoseRecordsCannotBeStoredLeavesTheMeetingWhole)
{
    AppState &state = makeState();
    Meeting source = meeting(u"Длинная"_s, 1000, {u"system.m4a"_s}, 6.0);
    store.line(source, 4.0, u"после"_s);
    store.context().save();
    const QByteArray before = AppStateStore::readFile(folderOf(source) + u"/system.m4a"_s);
    ASSERT_TRUE(store.runSql(u"CREATE TRIGGER refuse BEFORE INSERT ON ZMEETING BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    runSync(MeetingSplitting::splitMeeting(state, source, 3.0, interaction));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(u"Не удалось разделить встречу: "_s)) << alerts.first().toStdString();
    EXPECT_EQ(AppStateStore::readFile(folderOf(source) + u"/system.m4a"_s), before);
    // Only the source folder is left: the tail's new folder and the work folder are gone.
    EXPECT_EQ(QDir(store.recordingsRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{*source.audioFolder()});
    EXPECT_EQ(store.openAgain()->mainContext().fetchCount(FetchDescriptor<Meeting>()), 1);
}

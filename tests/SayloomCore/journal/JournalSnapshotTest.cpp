#include "ArchiveFixture.h"
#include "JournalSupport.h"
#include "TestSupport.h"

#include "roster/CallRosterHints.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;
using namespace sayloom::TalkHintJournal;

namespace {

CallRoster rosterWith(const QList<CallRoster::Interval> &intervals)
{
    CallRoster roster;
    roster.service = u"ktalk"_s;
    roster.variant = u"ktalk-desktop/2026-11"_s;
    roster.participants = {{u"o"_s, u"Ольга Петрова"_s, true}, {u"b"_s, u"Участник Б"_s, std::nullopt}};
    roster.intervals = intervals;
    return roster;
}

class JournalSnapshot : public JournalFolder {
protected:
    ArchiveFixture archive;
    ModelContext &context() { return archive.context(); }

    Speaker owner()
    {
        Speaker speaker(QUuid::createUuid(), u"Ольга Петрова"_s, std::nullopt, std::nullopt, true, true);
        context().insert(speaker);
        return speaker;
    }
    Speaker voice(const QString &name, bool named = false)
    {
        Speaker speaker(QUuid::createUuid(), name, std::nullopt, std::nullopt, named);
        context().insert(speaker);
        return speaker;
    }
};

} // namespace

// A processed call with a roster, a relabel and collected decisions: its snapshot, a click and a
// redistribution are read back; deleting the meeting and purging leaves every other line as it was.
TEST_F(JournalSnapshot, ASnapshotIsWrittenReadAndPurgedWithItsMeeting)
{
    const Speaker me = owner();
    const Speaker unnamed = voice(u"Собеседник 2"_s);
    const Speaker boris = voice(u"Борис Иванов"_s, true);
    // Борис's only line came to him from the unnamed voice by relabelling; the owner has a line
    // with the same rounded range, which stays the owner's.
    Meeting call = MeetingBuilder(archive, u"Звонок"_s)
                       .line(0, 10, u"раз"_s, unnamed)
                       .line(12, 20, u"два"_s, unnamed)
                       .line(40, 45, u"моё"_s, me)
                       .line(50.001, 52, u"перенесённая"_s, boris)
                       .line(50, 52.004, u"моя тоже"_s, me)
                       .roster(rosterWith({{u"b"_s, 0, 30, true, true}, {u"b"_s, 30, 35, false, false}}))
                       .build();
    Meeting other = MeetingBuilder(archive, u"Другая"_s).line(0, 5, u"чужая"_s, unnamed).build();
    context().save();

    DecisionCollector collector;
    const VoiceDecision decision = VoiceDecision::fromRejection(MatchRejection::tooFar(0, 0.412f, 0.3f), {u"Участник Б"_s});
    collector.record(decision, unnamed.id());
    collector.relabels = {{50.001, 52, unnamed.id(), u"Собеседник 2"_s, false, boris.id(), 0.9}};

    append(clickLine(other.id(), u"before"_s), path);
    writeSnapshot(call, collector, false, path);
    append(clickLine(call.id(), u"accept"_s), path);
    append(clickLine(other.id(), u"after"_s), path);
    Line redistribution = clickLine(call.id(), {});
    redistribution.type = u"redistribute"_s;
    redistribution.click.reset();
    redistribution.redistribution = Redistribution{u"Участник В"_s, {{1, 2, {}, {}, {}, {}, u"оставить"_s, u"оставить"_s}}};
    append(redistribution, path);

    const QList<Line> lines = read(path);
    ASSERT_EQ(lines.size(), 5);
    const Line &snapshotLine = lines[1];
    EXPECT_EQ(snapshotLine.type, u"snapshot"_s);
    EXPECT_EQ(snapshotLine.meeting, call.id());
    ASSERT_TRUE(snapshotLine.snapshot);
    const Snapshot &snapshot = *snapshotLine.snapshot;
    EXPECT_EQ(snapshot.service, u"ktalk"_s);
    EXPECT_EQ(snapshot.participants, (QList<Participant>{{u"Ольга Петрова"_s, true, 0}, {u"Участник Б"_s, false, 30}}));
    ASSERT_EQ(snapshot.voices.size(), 1);   // the owner is never listed; Борис has no line of his own
    const VoiceSnap &snap = snapshot.voices[0];
    EXPECT_EQ(snap.speaker, unnamed.id());
    EXPECT_EQ(snap.speech, 20);
    EXPECT_EQ(snap.spans, (QList<std::array<double, 2>>{{0, 10}, {12, 20}, {50, 52}}));
    EXPECT_EQ(snap.voice, QList<VoiceDecision>{decision});
    EXPECT_EQ(snap.talkSolo, 18);
    EXPECT_EQ(snap.talkNames, (QList<NameSeconds>{{u"Участник Б"_s, 18}}));
    EXPECT_EQ(snap.hint, (HintSnap{u"nameUnnamed"_s, u"Участник Б"_s, 1, 18}));
    EXPECT_EQ(snapshot.relabels, collector.relabels);
    EXPECT_EQ(lines[2].click->action, u"accept"_s);
    EXPECT_EQ(lines[4].redistribution, redistribution.redistribution);

    const QUuid callID = call.id();
    context().remove(call);
    context().save();
    purge({callID}, path).waitForFinished();
    EXPECT_EQ(bytes(), encoded(clickLine(other.id(), u"before"_s)) + encoded(clickLine(other.id(), u"after"_s)));
}

TEST_F(JournalSnapshot, MeetingsWithoutAUsableRosterGetNoLine)
{
    const Speaker unnamed = voice(u"Собеседник 1"_s);
    CallRoster later = rosterWith({{u"b"_s, 0, 30, true, true}});
    later.version = 2;
    Meeting noRoster = MeetingBuilder(archive, u"Без"_s).line(0, 10, u"раз"_s, unnamed).build();
    Meeting laterVersion = MeetingBuilder(archive, u"Новее"_s).line(0, 10, u"раз"_s, unnamed).roster(later).build();
    Meeting broken = MeetingBuilder(archive, u"Сломан"_s).line(0, 10, u"раз"_s, unnamed).build();
    broken.setCallRosterData(QByteArray("{\"service\":"));
    context().save();
    for (const Meeting &meeting : {noRoster, laterVersion, broken})
        writeSnapshot(meeting, DecisionCollector(), false, path);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(JournalSnapshot, AVoiceKnownOnlyFromRelabelsIsListedOnceWithItsRecordedName)
{
    const Speaker boris = voice(u"Борис Иванов"_s, true);
    const QUuid goneID = QUuid::createUuid();
    Meeting call = MeetingBuilder(archive, u"Звонок"_s)
                       .line(0, 10, u"раз"_s, boris)
                       .line(20, 25, u"два"_s, boris)
                       .line(30, 31, u"без голоса"_s)
                       .roster(rosterWith({{u"b"_s, 0, 30, true, true}}))
                       .build();
    context().save();
    DecisionCollector collector;
    collector.relabels = {{0, 10, goneID, u"Собеседник 4"_s, false, boris.id(), 0.95},
                          {20, 25, goneID, u"Собеседник 4"_s, false, boris.id(), 0.85},
                          {30, 31, QUuid::createUuid(), u"Собеседник 5"_s, false, boris.id(), 0.9}};
    writeSnapshot(call, collector, true, path);
    const QList<Line> lines = read(path);
    ASSERT_EQ(lines.size(), 1);
    const Snapshot &snapshot = *lines[0].snapshot;
    EXPECT_TRUE(snapshot.reprocess);
    ASSERT_EQ(snapshot.voices.size(), 1);   // Борис keeps no line; the voice of the line without a speaker has none
    EXPECT_EQ(snapshot.voices[0].speaker, goneID);
    EXPECT_EQ(snapshot.voices[0].name, u"Собеседник 4"_s);
    EXPECT_EQ(snapshot.voices[0].speech, 15);
    EXPECT_EQ(snapshot.relabels->size(), 3);
}

TEST(JournalSnapshotBuilder, AHintNeedsFiveSecondsOfADominantName)
{
    const QUuid id = fixedUuid(1);
    struct Case {
        const char *what;
        double bSeconds;
        bool hint;
    };
    // Eight solo seconds of the voice: Б covers `bSeconds` of them, В the rest.
    for (const Case &c : {Case{"5 s of 8", 5, true}, Case{"4.9 s of 8", 4.9, false}}) {
        CallRoster roster;
        roster.service = u"ktalk"_s;
        roster.participants = {{u"b"_s, u"Борис Иванов"_s, std::nullopt}, {u"v"_s, u"Вера Соколова"_s, std::nullopt}};
        roster.intervals = {{u"b"_s, 0, c.bSeconds, false, true}, {u"v"_s, c.bSeconds, 8, false, true}};
        const Snapshot snapshot = buildSnapshot(roster, {{id, u"Собеседник"_s, false, {{0, 8}}}}, std::nullopt, {}, false);
        ASSERT_EQ(snapshot.voices.size(), 1) << c.what;
        EXPECT_EQ(snapshot.voices[0].talkSolo, 8) << c.what;
        EXPECT_EQ(snapshot.voices[0].talkNames.size(), 2) << c.what;
        EXPECT_EQ(snapshot.voices[0].hint.has_value(), c.hint) << c.what;
        EXPECT_TRUE(snapshot.voices[0].voice.isEmpty()) << c.what;
        EXPECT_FALSE(snapshot.relabels) << c.what;
    }
}

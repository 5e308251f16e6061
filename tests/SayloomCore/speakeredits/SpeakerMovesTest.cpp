#include "SpeakerEditsSupport.h"

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

class SpeakerMoves : public EditFixture {};

QList<QUuid> idsOfLines(const Meeting &meeting, const QString &speakerName)
{
    QList<QUuid> ids;
    for (const Utterance &line : SpeakerStore::liveUtterances(meeting)) {
        if (line.speaker() && line.speaker()->name() == speakerName)
            ids.append(line.id());
    }
    return ids;
}

TEST_F(SpeakerMoves, SignalGoesOutOnlyWhenAPersonTakesAnUnnamedVoicesLines)
{
    struct Case {
        const char *label;
        bool sourceNamed;
        bool targetNamed;
        bool targetOwner;
        int signals_;
    };
    const Case cases[] = {
        {"unnamed voice to a person", false, true, false, 1},
        {"person to person", true, true, false, 0},
        {"unnamed voice to the owner", false, true, true, 0},
        {"unnamed voice to another unnamed voice", false, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        signals_.payloads.clear();
        Speaker source = voiceNamed(u"Источник"_s);
        source.setIsNamed(c.sourceNamed);
        Speaker target = voiceNamed(u"Цель"_s);
        target.setIsNamed(c.targetNamed);
        target.setIsLocalUser(c.targetOwner);
        Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, source).line(1, 2, u"два"_s, source).build();
        context().save();
        const QList<QUuid> ids = idsOfLines(meeting, u"Источник"_s);
        EXPECT_TRUE(SpeakerEditor::moveLines({ids[0]}, target, meeting, context(), true, true, false).isNone());
        ASSERT_EQ(signals_.payloads.size(), c.signals_);
        if (c.signals_) {
            EXPECT_EQ(signals_.payloads[0], (PersonVoiceSignal::Payload{target.id(), {meeting.id()}}));
        }
        const QUuid meetingID = meeting.id();
        archive.reopen();
        EXPECT_EQ(ownersOf(stored<Meeting>(meetingID)), (QStringList{u"раз@Цель"_s, u"два@Источник"_s}));
    }
}

TEST_F(SpeakerMoves, AVoiceTheMoveAlreadyTookOutIsNotReportedBySweep)
{
    for (bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere ? "speaks in another meeting" : "speaks only here");
        Speaker voice = voiceNamed(u"Собеседник 1"_s);
        Speaker person = archive.speaker(u"Анна"_s);
        Meeting meeting = MeetingBuilder(archive, u"Встреча"_s)
                              .line(0, 1, u"раз"_s, voice).line(1, 2, u"два"_s, person).line(2, 3, u"три"_s, voice).build();
        if (elsewhere)
            MeetingBuilder(archive, u"Другая"_s).line(0, 1, u"привет"_s, voice).build();
        context().save();

        const GhostSweep::Outcome outcome =
            SpeakerEditor::moveLines(idsOfLines(meeting, u"Собеседник 1"_s), person, meeting, context(), true, true, false);
        EXPECT_TRUE(outcome.isNone());
        EXPECT_TRUE(snapshots.removalFlags.isEmpty());
        const QUuid meetingID = meeting.id();
        archive.reopen();
        EXPECT_EQ(ownersOf(stored<Meeting>(meetingID)), (QStringList{u"раз@Анна"_s, u"два@Анна"_s, u"три@Анна"_s}));
        EXPECT_EQ(namesOf(stored<Meeting>(meetingID).participantSpeakers()), QStringList{u"Анна"_s});
        EXPECT_EQ(isStored<Speaker>(voice.id()), elsewhere);
    }
}

TEST_F(SpeakerMoves, MovingToANonNameCreatesAnUnnamedVoiceWithoutSignal)
{
    Speaker voice = voiceNamed(u"Собеседник 1"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, voice).line(1, 2, u"два"_s, voice).build();
    context().save();
    auto [target, outcome] = SpeakerEditor::moveLinesToName(idsOfLines(meeting, u"Собеседник 1"_s).mid(0, 1), u" я "_s,
                                                            meeting, context(), true);
    EXPECT_EQ(target.name(), u"Собеседник"_s);
    EXPECT_FALSE(target.isNamed());
    EXPECT_TRUE(outcome.isNone());
    EXPECT_TRUE(signals_.payloads.isEmpty());
    EXPECT_EQ(snapshots.editFlags, QList<bool>{false});

    Speaker person = archive.speaker(u"Пётр"_s);
    context().save();
    auto [found, swept] = SpeakerEditor::moveLinesToName(idsOfLines(meeting, u"Собеседник 1"_s), u"ПЕТР"_s, meeting, context(), false);
    EXPECT_EQ(found.id(), person.id());
    EXPECT_TRUE(swept.isNone());   // the move itself deleted the emptied voice
    ASSERT_EQ(signals_.payloads.size(), 1);
    const QUuid meetingID = meeting.id();
    archive.reopen();
    EXPECT_EQ(ownersOf(stored<Meeting>(meetingID)), (QStringList{u"раз@Собеседник"_s, u"два@Пётр"_s}));
    EXPECT_FALSE(isStored<Speaker>(voice.id()));
}

TEST_F(SpeakerMoves, MergeSignalsForTheVoicesMeetingsAndNeverMovesTheOwner)
{
    Speaker owner = SpeakerStore::ensureLocalUser(context());
    Speaker person = archive.speaker(u"Анна"_s);
    Speaker voice = voiceNamed();
    Meeting first = MeetingBuilder(archive, u"Первая"_s).line(0, 1, u"раз"_s, voice).line(1, 2, u"я"_s, owner).build();
    Meeting second = MeetingBuilder(archive, u"Вторая"_s).line(0, 1, u"два"_s, voice).build();
    context().save();

    bool ran = false;
    SpeakerEditor::merge(owner, person, context(), true, true, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(snapshots.editFlags.isEmpty());

    SpeakerEditor::merge(voice, person, context(), true, true, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(snapshots.editFlags, QList<bool>{true});
    ASSERT_EQ(signals_.payloads.size(), 1);
    EXPECT_EQ(signals_.payloads[0].originMeetingIDs, idSet({first.id(), second.id()}));
    archive.reopen();
    EXPECT_FALSE(isStored<Speaker>(voice.id()));
    EXPECT_EQ(ownersOf(stored<Meeting>(second.id())), QStringList{u"два@Анна"_s});
    EXPECT_TRUE(stored<Speaker>(owner.id()).isLocalUser());
}

TEST_F(SpeakerMoves, DeletingAPersonsLinesInOneMeetingKeepsThePersonWithoutThatPrint)
{
    setAutoRemove(true);
    Speaker person = archive.speaker(u"Анна"_s);
    Meeting here = MeetingBuilder(archive, u"Здесь"_s).line(0, 25, u"долго"_s, person, voice(1)).build();
    Meeting there = MeetingBuilder(archive, u"Там"_s).line(0, 25, u"тоже"_s, person, voice(2)).build();
    person.setVoiceprints({{voice(1), here.id()}, {voice(2), there.id()}});
    context().save();
    const GhostSweep::Outcome outcome = SpeakerEditor::deleteLines(idsOfLines(here, u"Анна"_s), here, context(), true);
    EXPECT_TRUE(outcome.isNone());
    EXPECT_EQ(snapshots.editFlags, QList<bool>{false});
    archive.reopen();
    EXPECT_EQ(printSources(stored<Speaker>(person.id())), (QList<std::optional<QUuid>>{there.id()}));
    EXPECT_TRUE(ownersOf(stored<Meeting>(here.id())).isEmpty());
}

TEST_F(SpeakerMoves, ParticipantRemovalDetachAndOwnerMark)
{
    Speaker voice = voiceNamed(u"Собеседник 1"_s);
    Speaker person = archive.speaker(u"Анна"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, voice).line(1, 2, u"два"_s, person).build();
    Meeting other = MeetingBuilder(archive, u"Другая"_s).line(0, 1, u"три"_s, person).build();
    context().save();

    SpeakerEditor::deleteParticipant(voice, meeting, context());
    SpeakerEditor::detach(person, other, context());
    bool changed = false;
    SpeakerEditor::markAsLocalUser(person, context(), [&] { changed = true; });
    EXPECT_TRUE(changed);
    EXPECT_EQ(snapshots.editFlags, (QList<bool>{false, true}));
    archive.reopen();
    EXPECT_FALSE(isStored<Speaker>(voice.id()));
    EXPECT_EQ(ownersOf(stored<Meeting>(meeting.id())), QStringList{u"два@Анна"_s});
    EXPECT_EQ(ownersOf(stored<Meeting>(other.id())), QStringList{u"три@Собеседник"_s});
    EXPECT_TRUE(stored<Speaker>(person.id()).isLocalUser());
}

TEST_F(SpeakerMoves, SnapshotFlagsFollowTheCallersAsk)
{
    Speaker voice = voiceNamed();
    Speaker person = archive.speaker(u"Анна"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s)
                          .line(0, 1, u"раз"_s, voice).line(1, 2, u"два"_s, voice).line(2, 3, u"три"_s, person).build();
    context().save();
    const QList<QUuid> ids = idsOfLines(meeting, u"Собеседник"_s);
    SpeakerEditor::moveLines({ids[0]}, person, meeting, context(), false, true, false);
    SpeakerEditor::moveLines({ids[0]}, voice, meeting, context(), false, true, true);
    SpeakerEditor::deleteLines({ids[0]}, meeting, context(), false);
    SpeakerEditor::merge(voice, person, context(), true, false);
    EXPECT_EQ(snapshots.editFlags, QList<bool>{false});
}

// ---- The sweep itself ----------------------------------------------------------------------------

class GhostSweeping : public EditFixture {};

TEST_F(GhostSweeping, AVoiceWithOnlyAnInterjectionInsideAnothersParagraphIsNoGhost)
{
    Speaker main = voiceNamed(u"Собеседник 1"_s);
    Speaker interjecting = voiceNamed(u"Собеседник 2"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s)
                          .line(0, 10, u"длинная мысль"_s, main)
                          .line(10, 10.4, u"угу"_s, interjecting)
                          .line(10.4, 20, u"и её продолжение"_s, main)
                          .build();
    context().save();
    const QList<GhostSweep::Candidate> candidates = GhostSweep::candidates(idsOfLines(meeting, u"Собеседник 2"_s), meeting);
    ASSERT_EQ(candidates.size(), 1);
    EXPECT_EQ(GhostSweep::sweep(candidates, {}, meeting, context(), true), GhostSweep::Outcome::none());
    archive.reopen();
    EXPECT_EQ(ownersOf(stored<Meeting>(meeting.id())).size(), 3);
}

TEST_F(GhostSweeping, OnlyUnnamedListedNonExemptParticipantsWithoutLinesAreSwept)
{
    Speaker ghostA = voiceNamed(u"Собеседник 1"_s);
    Speaker ghostB = voiceNamed(u"Собеседник 2"_s);
    Speaker exempt = voiceNamed(u"Собеседник 3"_s);
    Speaker person = archive.speaker(u"Анна"_s);
    Speaker owner = SpeakerStore::ensureLocalUser(context());
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, person).build();
    // Participants without lines, as an edit leaves them before the sweep.
    meeting.setParticipantSpeakers({person, ghostA, ghostB, exempt, owner});
    Speaker outsider = voiceNamed(u"Собеседник 4"_s);
    context().save();
    QList<GhostSweep::Candidate> candidates;
    for (const Speaker &speaker : {person, owner, outsider, ghostA, exempt, ghostB})
        candidates.append(*GhostSweep::Candidate::of(speaker));

    EXPECT_EQ(GhostSweep::sweep(candidates, {exempt.id()}, meeting, context(), false),
              GhostSweep::Outcome::nudge(ghostA.id(), u"Собеседник 1"_s));
    EXPECT_TRUE(snapshots.removalFlags.isEmpty());
    EXPECT_EQ(GhostSweep::sweep(candidates, {exempt.id()}, meeting, context(), true),
              GhostSweep::Outcome::removed({u"Собеседник 1"_s, u"Собеседник 2"_s}));
    EXPECT_EQ(snapshots.removalFlags, QList<bool>{false});
    archive.reopen();
    EXPECT_FALSE(isStored<Speaker>(ghostA.id()));
    EXPECT_FALSE(isStored<Speaker>(ghostB.id()));
    for (const Speaker &kept : {exempt, outsider, owner, person})
        EXPECT_TRUE(isStored<Speaker>(kept.id()));

    Meeting empty = MeetingBuilder(archive, u"Пустая"_s).build();
    context().save();
    EXPECT_TRUE(GhostSweep::sweep(candidates, {}, empty, context(), true).isNone());
    GhostSweep::remove({stored<Speaker>(person.id())}, empty, context(), true);
    EXPECT_EQ(snapshots.removalFlags, QList<bool>{false});   // nothing to remove: no hook
}

} // namespace

#include "SpeakerEditsSupport.h"

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

// A person who speaks in six meetings and holds one print of each, and unnamed voices in further
// meetings that speak 25 s with embeddings.
class RetroAttach : public EditFixture {
protected:
    RetroAttach() : person(archive.speaker(u"Анна Смирнова"_s))
    {
        QList<Voiceprint> prints;
        for (int i = 0; i < 6; ++i) {
            const Meeting meeting = MeetingBuilder(archive, u"Встреча %1"_s.arg(i + 1), 1'700'000'000 + i * 86400)
                                        .line(0, 5, u"реплика"_s, person).build();
            personMeetings.append(meeting.id());
            prints.append({voice(i + 1), meeting.id()});
        }
        person.setVoiceprints(prints);
        context().save();
    }

    // A meeting in which an unnamed voice called `name` says two lines.
    std::pair<Meeting, Speaker> voiceMeeting(int seed, const QString &name = u"Собеседник 2"_s)
    {
        Speaker voice_ = voiceNamed(name);
        Meeting meeting = MeetingBuilder(archive, u"Звонок %1"_s.arg(seed), 1'700'700'000 + seed * 3600)
                              .line(0, 15, u"первая"_s, voice_, voice(seed))
                              .line(15, 25, u"вторая"_s, voice_, voice(seed))
                              .build();
        context().save();
        return {meeting, voice_};
    }

    RetroAttachProposal proposal(const Meeting &meeting, const Speaker &voice_, const Speaker &to) const
    {
        RetroAttachProposal proposal;
        proposal.meetingID = meeting.id();
        proposal.anonymousID = voice_.id();
        proposal.personID = to.id();
        return proposal;
    }

    QList<std::optional<QUuid>> sources(const QList<QUuid> &ids) const
    {
        return QList<std::optional<QUuid>>(ids.cbegin(), ids.cend());
    }

    Speaker person;
    QList<QUuid> personMeetings;
};

TEST_F(RetroAttach, APushedOutPrintComesBackOnUndoAndThePlaceholderNameToo)
{
    auto [meeting, anonymous] = voiceMeeting(7);
    const QList<Voiceprint> before = person.voiceprints();
    const RetroAttachUndo undo = SpeakerEditor::applyRetroAttach({proposal(meeting, anonymous, person)}, context());
    ASSERT_EQ(undo.items.size(), 1);
    EXPECT_EQ(undo.items[0].anonymousName, u"Собеседник 2"_s);
    EXPECT_EQ(undo.items[0].utteranceIDs.size(), 2);
    EXPECT_EQ(undo.displaced.value(person.id()), QList<Voiceprint>{before.first()});
    EXPECT_EQ(undo.freshPrintMeetings.value(person.id()), QSet<QUuid>{meeting.id()});
    EXPECT_EQ(undo.meetingCount(), 1);
    EXPECT_TRUE(signals_.payloads.isEmpty());

    archive.reopen();
    EXPECT_EQ(printSources(stored<Speaker>(person.id())), sources(personMeetings.mid(1) + QList<QUuid>{meeting.id()}));
    EXPECT_EQ(ownersOf(stored<Meeting>(meeting.id())), (QStringList{u"первая@Анна Смирнова"_s, u"вторая@Анна Смирнова"_s}));

    EXPECT_EQ(SpeakerEditor::undoRetroAttach(undo, {}, context()), 1);
    archive.reopen();
    EXPECT_EQ(stored<Speaker>(person.id()).voiceprints(), before);
    EXPECT_EQ(ownersOf(stored<Meeting>(meeting.id())), (QStringList{u"первая@Собеседник 2"_s, u"вторая@Собеседник 2"_s}));
    EXPECT_EQ(SpeakerEditor::undoRetroAttach(undo, {}, context()), 0);   // twice: nothing left with the person
}

TEST_F(RetroAttach, SkippedProposalsLeaveNoItemAndNothingSaved)
{
    auto [meeting, anonymous] = voiceMeeting(7);
    Speaker unnamed = voiceNamed(u"Собеседник 3"_s);
    Speaker owner = SpeakerStore::ensureLocalUser(context());
    Speaker silent = voiceNamed(u"Собеседник 4"_s);
    Speaker namedVoice = archive.speaker(u"Игорь"_s);
    context().save();
    RetroAttachProposal goneMeeting = proposal(meeting, anonymous, person);
    goneMeeting.meetingID = fixedUuid(9);
    const QList<RetroAttachProposal> proposals = {
        proposal(meeting, anonymous, unnamed), proposal(meeting, anonymous, owner), proposal(meeting, namedVoice, person),
        proposal(meeting, owner, person),      proposal(meeting, silent, person),   goneMeeting,
    };
    const QStringList rows = archive.storeRows();
    EXPECT_TRUE(SpeakerEditor::applyRetroAttach(proposals, context()).isEmpty());
    EXPECT_TRUE(SpeakerEditor::applyRetroAttach({}, context()).isEmpty());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(archive.storeRows(), rows);
}

TEST_F(RetroAttach, ExcludedMeetingsAndLinesMovedOnSinceStayAsTheyAre)
{
    auto [first, voiceOne] = voiceMeeting(7);
    auto [second, voiceTwo] = voiceMeeting(8, u"Иван"_s);   // unnamed, but called like a person
    const RetroAttachUndo undo =
        SpeakerEditor::applyRetroAttach({proposal(first, voiceOne, person), proposal(second, voiceTwo, person)}, context());
    ASSERT_EQ(undo.items.size(), 2);
    EXPECT_EQ(undo.freshPrintMeetings.value(person.id()), (QSet<QUuid>{first.id(), second.id()}));
    // Both moves pushed the two oldest prints out, as they were before the batch.
    EXPECT_EQ(undo.displaced.value(person.id()).size(), 2);

    // The user gives one moved line of the second meeting to somebody else.
    Speaker third = archive.speaker(u"Олег"_s);
    context().save();
    SpeakerEditor::moveLines({lineWithText(second, u"вторая"_s).id()}, third, second, context(), false, true, false);

    EXPECT_EQ(SpeakerEditor::undoRetroAttach(undo, {first.id()}, context()), 1);
    archive.reopen();
    EXPECT_EQ(ownersOf(stored<Meeting>(first.id())), (QStringList{u"первая@Анна Смирнова"_s, u"вторая@Анна Смирнова"_s}));
    // A person's name is not given back to the new voice.
    EXPECT_EQ(ownersOf(stored<Meeting>(second.id())), (QStringList{u"первая@Собеседник"_s, u"вторая@Олег"_s}));
    // The second meeting's fresh print went; of the displaced prints, the last six of the restored
    // ones followed by the current ones stay.
    EXPECT_EQ(printSources(stored<Speaker>(person.id())),
              sources(personMeetings.mid(1) + QList<QUuid>{first.id()}));
}

TEST_F(RetroAttach, ARelearntPrintOfAKnownMeetingIsRestored)
{
    auto [meeting, anonymous] = voiceMeeting(7);
    // The person already speaks in that meeting and holds an old print of it.
    Utterance own(QUuid::createUuid(), 30, 31, u"я тоже тут"_s, std::nullopt, person);
    own.setMeeting(meeting);
    meeting.refreshDerivedFields();
    QList<Voiceprint> prints = person.voiceprints().mid(1);
    prints.append({voice(40), meeting.id()});
    person.setVoiceprints(prints);
    context().save();

    const RetroAttachUndo undo = SpeakerEditor::applyRetroAttach({proposal(meeting, anonymous, person)}, context());
    EXPECT_FALSE(undo.freshPrintMeetings.contains(person.id()));
    EXPECT_EQ(undo.displaced.value(person.id()), QList<Voiceprint>{prints.last()});
    EXPECT_EQ(SpeakerEditor::undoRetroAttach(undo, {}, context()), 1);
    archive.reopen();
    // The restored print goes in front of the current ones.
    EXPECT_EQ(stored<Speaker>(person.id()).voiceprints(), QList<Voiceprint>{prints.last()} + prints.mid(0, 5));
}

} // namespace

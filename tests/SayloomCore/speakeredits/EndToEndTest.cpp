#include "SpeakerEditsSupport.h"

#include "store/StoreError.h"

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

class TranscriptEditing : public EditFixture {};

// One archive through naming, a split, a retroactive attachment with its undo and a failed save.
TEST_F(TranscriptEditing, NamingSplittingAttachingUndoingAndAFailedSave)
{
    Speaker person = archive.speaker(u"Пётр Ёлкин"_s);
    QList<Voiceprint> prints;
    QList<QUuid> personMeetings;
    for (int i = 0; i < 6; ++i) {
        const Meeting meeting = MeetingBuilder(archive, u"Встреча %1"_s.arg(i), 1'700'000'000 + i * 86400)
                                    .line(0, 5, u"реплика"_s, person).build();
        prints.append({voice(i), meeting.id()});
    }
    person.setVoiceprints(prints);
    Speaker mixed = voiceNamed(u"Собеседник 1"_s);
    Meeting call = MeetingBuilder(archive, u"Звонок"_s, 1'700'600'000)
                       .line(0, 18, u"раз два три четыре"_s, mixed)
                       .line(20, 45, u"пять шесть"_s, mixed, voice(7))
                       .build();
    mixed.setVoiceprints({{voice(7), call.id()}});
    context().save();

    // Another case and «е» for «ё»: the name is taken.
    EXPECT_EQ(SpeakerEditor::rename(mixed, u"пётр елкин"_s, context()), SpeakerEditor::RenameResult::duplicate(person.id()));

    // A A B B with a new named lane.
    SpeakerEditor::SplitPlan plan;
    plan.laneSpeakers.insert(fixedUuid(1), mixed);
    plan.newLaneIDs = {fixedUuid(2)};
    plan.newLaneNames.insert(fixedUuid(2), u"Борис"_s);
    const QUuid cutLine = lineWithText(call, u"раз два три четыре"_s).id();
    plan.members = {{cutLine, {{fixedUuid(1), 0}, {fixedUuid(1), 4}, {fixedUuid(2), 8}, {fixedUuid(2), 12}}}};
    plan.originalSpeakerID = mixed.id();
    const SpeakerEditor::SplitResult split = SpeakerEditor::applySplitPlan(plan, GhostSweep::Candidate::of(mixed), call, context());
    ASSERT_EQ(split.cutLineIDs.size(), 2);
    EXPECT_EQ(split.cutLineIDs[0], cutLine);
    archive.reopen();
    const Utterance head = stored<Utterance>(split.cutLineIDs[0]);
    const Utterance tail = stored<Utterance>(split.cutLineIDs[1]);
    EXPECT_EQ(head.displayText(), u"раз два"_s);
    EXPECT_DOUBLE_EQ(head.end(), 8);
    EXPECT_EQ(tail.displayText(), u"три четыре"_s);
    EXPECT_DOUBLE_EQ(tail.start(), 8);
    EXPECT_DOUBLE_EQ(tail.end(), 18);
    EXPECT_EQ(tail.speaker()->name(), u"Борис"_s);

    // The voice's remaining lines attached to the person push the oldest print out; undo restores it.
    RetroAttachProposal proposal;
    proposal.meetingID = call.id();
    proposal.anonymousID = mixed.id();
    proposal.personID = person.id();
    const RetroAttachUndo undo = SpeakerEditor::applyRetroAttach({proposal}, context());
    ASSERT_EQ(undo.items.size(), 1);
    EXPECT_EQ(undo.displaced.value(person.id()), QList<Voiceprint>{prints.first()});
    archive.reopen();
    EXPECT_EQ(stored<Speaker>(person.id()).voiceprints().size(), 6);
    EXPECT_EQ(SpeakerEditor::undoRetroAttach(undo, {}, context()), 1);
    archive.reopen();
    EXPECT_EQ(stored<Speaker>(person.id()).voiceprints(), prints);
    EXPECT_EQ(ownersOf(stored<Meeting>(call.id())),
              (QStringList{u"раз два@Собеседник 1"_s, u"три четыре@Борис"_s, u"пять шесть@Собеседник 1"_s}));

    // A save that fails leaves the file as it was.
    archive.runSql(u"CREATE TRIGGER forbid BEFORE UPDATE ON ZSPEAKER BEGIN SELECT RAISE(ABORT, 'нет'); END"_s);
    const QStringList rows = archive.storeRows();
    EXPECT_THROW(SpeakerEditor::rename(stored<Speaker>(person.id()), u"Пётр Иванович Ёлкин"_s, context()), StoreError);
    EXPECT_TRUE(StoreHealth::shared().failure());
    archive.reopen();
    EXPECT_EQ(archive.storeRows(), rows);
    EXPECT_EQ(stored<Speaker>(person.id()).name(), u"Пётр Ёлкин"_s);
}

} // namespace

#include "SpeakerEditsSupport.h"

#include "store/StoreError.h"

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

// Writes to the speaker table abort, as a full or read-only disk would make them fail (the tests
// run as root, so file modes cannot make the file read-only).
void forbidSpeakerWrites(ArchiveFixture &archive)
{
    for (const char *operation : {"INSERT", "UPDATE", "DELETE"}) {
        archive.runSql(QStringLiteral("CREATE TRIGGER forbid_speaker_%1 BEFORE %1 ON ZSPEAKER "
                                      "BEGIN SELECT RAISE(ABORT, 'запись участников запрещена'); END")
                           .arg(QLatin1StringView(operation)));
    }
}

class FailedSaves : public EditFixture {};

TEST_F(FailedSaves, EveryEditThrowsRecordsAndLeavesTheFileAsItWas)
{
    Speaker voice_ = voiceNamed(u"Собеседник 1"_s);
    Speaker person = archive.speaker(u"Анна"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s)
                          .line(0, 10, u"раз два три четыре"_s, voice_, voice(1))
                          .line(10, 20, u"пять"_s, voice_, voice(1))
                          .line(20, 30, u"шесть"_s, person)
                          .build();
    voice_.setVoiceprints({{voice(1), meeting.id()}});
    context().save();
    const QUuid lineID = lineWithText(meeting, u"раз два три четыре"_s).id();
    const QUuid otherLineID = lineWithText(meeting, u"пять"_s).id();
    forbidSpeakerWrites(archive);
    const QStringList rows = archive.storeRows();

    struct Edit {
        const char *label;
        std::function<void()> run;
    };
    SpeakerEditor::SplitPlan plan;
    plan.laneSpeakers.insert(fixedUuid(1), voice_);
    plan.newLaneIDs = {fixedUuid(2)};
    plan.newLaneNames.insert(fixedUuid(2), u"Борис"_s);
    plan.members = {{lineID, {{fixedUuid(1), 0}, {fixedUuid(2), 8}}}};
    plan.originalSpeakerID = voice_.id();
    RetroAttachProposal proposal;
    proposal.meetingID = meeting.id();
    proposal.anonymousID = voice_.id();
    proposal.personID = person.id();
    const Edit edits[] = {
        {"rename", [&] { SpeakerEditor::rename(voice_, u"Игорь"_s, context()); }},
        {"move lines", [&] { SpeakerEditor::moveLines({lineID, otherLineID}, person, meeting, context(), true, true, true); }},
        {"delete lines", [&] { SpeakerEditor::deleteLines({lineID, otherLineID}, meeting, context(), true); }},
        {"merge", [&] { SpeakerEditor::merge(voice_, person, context(), true, true); }},
        {"split plan", [&] { SpeakerEditor::applySplitPlan(plan, GhostSweep::Candidate::of(voice_), meeting, context()); }},
        {"review decision",
         [&] { SpeakerEditor::applyDecision({ReviewDecision::ResolveUnnamed{{}, u"Игорь"_s, std::nullopt}}, voice_.id(), meeting, context()); }},
        {"retro-attach", [&] { SpeakerEditor::applyRetroAttach({proposal}, context()); }},
        {"person card", [&] { SpeakerEditor::updateProfile(person, u"Аналитик"_s, {}, {}, {}, context()); }},
    };
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.label);
        StoreHealth::shared().reset();
        EXPECT_THROW(edit.run(), StoreError);
        ASSERT_TRUE(StoreHealth::shared().failure());
        EXPECT_EQ(StoreHealth::shared().failure()->count, 1);
        EXPECT_FALSE(context().hasChanges());
        EXPECT_TRUE(signals_.payloads.isEmpty());
        // The records read the stored values again.
        EXPECT_EQ(voice_.name(), u"Собеседник 1"_s);
        EXPECT_FALSE(voice_.isDeleted());
        EXPECT_EQ(ownersOf(meeting), (QStringList{u"раз два три четыре@Собеседник 1"_s, u"пять@Собеседник 1"_s, u"шесть@Анна"_s}));
        EXPECT_EQ(archive.storeRows(), rows);
    }
    EXPECT_TRUE(snapshots.removalFlags.isEmpty());   // no sweep ran after a failed save
    archive.reopen();
    EXPECT_EQ(archive.storeRows(), rows);
}

TEST_F(FailedSaves, OtherPendingWorkOfTheContextIsNotThrownAway)
{
    Speaker voice_ = voiceNamed(u"Собеседник 1"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, voice_).build();
    context().save();
    forbidSpeakerWrites(archive);
    meeting.setTitle(u"Новое название"_s);   // someone else's change, not saved yet
    EXPECT_THROW(SpeakerEditor::rename(voice_, u"Игорь"_s, context()), StoreError);
    EXPECT_TRUE(context().hasChanges());
    EXPECT_EQ(meeting.title(), u"Новое название"_s);
    EXPECT_TRUE(signals_.payloads.isEmpty());
}

} // namespace

#include "SpeakerEditsSupport.h"

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

class PersonCard : public EditFixture {};

TEST_F(PersonCard, ProfileFieldsAreTrimmedAndWrittenOnlyWhenChanged)
{
    Speaker person = archive.speaker(u"Анна"_s);
    person.setRole(u"Аналитик"_s);
    person.setNote(u"заметка"_s);
    context().save();
    EXPECT_FALSE(SpeakerEditor::updateProfile(person, u"  Аналитик "_s, QString(), QString(), u"заметка"_s, context()));
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(SpeakerEditor::updateProfile(person, u"Аналитик"_s, u" ООО Ромашка "_s, QString(), u"заметка  "_s, context()));
    SpeakerEditor::setColor(person, 7, context());
    SpeakerEditor::setRelation(person, Speaker::Relation::client, context());
    archive.reopen();
    const Speaker stored_ = stored<Speaker>(person.id());
    EXPECT_EQ(stored_.company(), u"ООО Ромашка"_s);
    EXPECT_EQ(stored_.note(), u"заметка  "_s);
    EXPECT_EQ(stored_.colorIndex(), 7);
    EXPECT_EQ(stored_.relationRaw(), u"client"_s);
    SpeakerEditor::setRelation(stored_, std::nullopt, context());
    archive.reopen();
    EXPECT_TRUE(stored<Speaker>(person.id()).relationRaw().isEmpty());
}

TEST_F(PersonCard, LearningFromChosenLinesNeedsThirtySeconds)
{
    struct Case {
        double seconds;
        std::optional<bool> learned;
    };
    for (const Case c : {Case{29.9, false}, Case{30, true}}) {
        SCOPED_TRACE(c.seconds);
        snapshots.editFlags.clear();
        Speaker person = archive.speaker(u"Анна"_s);
        Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, c.seconds, u"долгая речь"_s, person, voice(3)).build();
        person.setVoiceprints({{voice(9), meeting.id()}});
        context().save();
        EXPECT_EQ(SpeakerEditor::learnVoiceprint(person, meeting, {lineWithText(meeting, u"долгая речь"_s).id()}, context(), true, true),
                  c.learned);
        EXPECT_EQ(snapshots.editFlags, QList<bool>{true});
        archive.reopen();
        const QList<Voiceprint> prints = stored<Speaker>(person.id()).voiceprints();
        if (*c.learned) {
            EXPECT_EQ(prints, (QList<Voiceprint>{{voice(3), meeting.id()}}));
        } else {
            EXPECT_TRUE(prints.isEmpty());
        }
    }
    Speaker owner = SpeakerStore::ensureLocalUser(context());
    Meeting meeting = MeetingBuilder(archive, u"Моя"_s).line(0, 40, u"я"_s, owner, voice(4)).build();
    context().save();
    EXPECT_EQ(SpeakerEditor::learnVoiceprint(owner, meeting, {lineWithText(meeting, u"я"_s).id()}, context(), true, true), std::nullopt);
}

TEST_F(PersonCard, ASeventhMeetingPushesTheOldestPrintOut)
{
    Speaker person = archive.speaker(u"Анна"_s);
    QList<Voiceprint> prints;
    for (int i = 0; i < 6; ++i)
        prints.append({voice(i), QUuid::createUuid()});
    person.setVoiceprints(prints);
    Meeting seventh = MeetingBuilder(archive, u"Седьмая"_s).line(0, 35, u"речь"_s, person, voice(7)).build();
    context().save();
    EXPECT_EQ(SpeakerEditor::learnVoiceprint(person, seventh, {lineWithText(seventh, u"речь"_s).id()}, context(), false, true), true);
    EXPECT_TRUE(snapshots.editFlags.isEmpty());
    archive.reopen();
    EXPECT_EQ(stored<Speaker>(person.id()).voiceprints(), (prints.mid(1) + QList<Voiceprint>{{voice(7), seventh.id()}}));
}

TEST_F(PersonCard, VoiceprintRemovalAdditionAndRebuild)
{
    Speaker person = archive.speaker(u"Анна"_s, {{voice(1), QUuid::createUuid()}, {voice(2), QUuid::createUuid()}});
    Speaker owner = SpeakerStore::ensureLocalUser(context());
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 10, u"мало"_s, person, voice(5)).build();
    context().save();
    EXPECT_FALSE(SpeakerEditor::removeVoiceprint(person, -1, context()));
    EXPECT_FALSE(SpeakerEditor::removeVoiceprint(person, 2, context()));
    EXPECT_TRUE(snapshots.editFlags.isEmpty());
    EXPECT_TRUE(SpeakerEditor::removeVoiceprint(person, 0, context()));
    EXPECT_EQ(snapshots.editFlags, QList<bool>{true});
    EXPECT_FALSE(SpeakerEditor::addVoiceprint(person, {}, meeting.id(), context()));
    EXPECT_FALSE(SpeakerEditor::addVoiceprint(owner, voice(6), meeting.id(), context()));
    EXPECT_TRUE(SpeakerEditor::addVoiceprint(person, voice(6), meeting.id(), context()));

    EXPECT_EQ(SpeakerEditor::rebuildVoiceprint(owner, context()), std::nullopt);
    const std::optional<SpeakerStore::EnrollOutcome> outcome = SpeakerEditor::rebuildVoiceprint(person, context());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, SpeakerStore::EnrollOutcome::Case::tooLittleSpeech);
    EXPECT_FALSE(context().hasChanges());
    const QList<Voiceprint> expected = person.voiceprints();
    EXPECT_EQ(expected.size(), 2);
    EXPECT_EQ(expected.last(), (Voiceprint{voice(6), meeting.id()}));
    archive.reopen();
    EXPECT_EQ(stored<Speaker>(person.id()).voiceprints(), expected);
}

} // namespace

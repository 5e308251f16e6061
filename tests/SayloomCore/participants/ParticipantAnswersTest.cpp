#include "../speakeredits/SpeakerEditsSupport.h"

#include "health/AuditDismissalStore.h"
#include "participants/ParticipantAnswers.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;
using namespace sayloom::ParticipantAnswers;

namespace {

class Answers : public EditFixture {
protected:
    Speaker owner()
    {
        Speaker speaker(QUuid::createUuid(), u"Ольга"_s, std::nullopt, std::nullopt, true, true);
        context().insert(speaker);
        return speaker;
    }
    std::optional<QList<float>> printOf(const QUuid &speakerID, const QUuid &meetingID)
    {
        for (const Voiceprint &print : stored<Speaker>(speakerID).voiceprints()) {
            if (print.meetingID == meetingID)
                return print.embedding;
        }
        return std::nullopt;
    }
    QStringList dismissed() { return AuditDismissalStore{settings.store()}.dismissed().values(); }

    // An unnamed voice that sounds like some person (at 0.31), two of its lines and one of Анна's.
    struct HintedCall {
        Speaker unnamed;
        Speaker anna;
        QUuid hintPerson;
        Meeting meeting;
    };
    HintedCall hintedCall()
    {
        Speaker unnamed = voiceNamed(u"Собеседник 2"_s);
        Speaker anna = archive.speaker(u"Анна Смирнова"_s);
        const QUuid hintPerson = QUuid::createUuid();
        unnamed.setVoiceHintPersonID(hintPerson);
        unnamed.setVoiceHintDistance(0.31f);
        Meeting meeting = MeetingBuilder(archive, u"Встреча"_s)
                              .line(5, 6, u"второй"_s, unnamed)
                              .line(0, 1, u"первый"_s, unnamed)
                              .line(2, 3, u"её"_s, anna)
                              .build();
        context().save();
        return {unnamed, anna, hintPerson, meeting};
    }
};

} // namespace

TEST_F(Answers, JoiningMovesTheLinesKeepsTheHintAndSignals)
{
    auto [unnamed, anna, hintPerson, meeting] = hintedCall();
    const QList<QUuid> lines = voiceLineIDs(unnamed.id(), meeting);
    EXPECT_EQ(lines, (QList<QUuid>{lineWithText(meeting, u"первый"_s).id(), lineWithText(meeting, u"второй"_s).id()}));

    const std::optional<Undo> record = moveVoice(unnamed, std::nullopt, anna, meeting, context(), u"Собеседник 2 → Анна Смирнова"_s);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->step, Undo::Step(Undo::Moved{lines, unnamed.id(), u"Собеседник 2"_s, false, anna.id()}));
    EXPECT_EQ(record->hintPersonID, hintPerson);
    EXPECT_EQ(record->hintDistance, 0.31f);
    EXPECT_EQ(signals_.payloads, (QList<PersonVoiceSignal::Payload>{{anna.id(), {meeting.id()}}}));
    reopen();
    EXPECT_EQ(ownersOf(stored<Meeting>(meeting.id())),
              (QStringList{u"первый@Анна Смирнова"_s, u"её@Анна Смирнова"_s, u"второй@Анна Смирнова"_s}));
}

TEST_F(Answers, RefusedJoinsChangeNothing)
{
    Speaker me = owner();
    Speaker unnamed = voiceNamed(u"Собеседник 1"_s);
    Speaker anna = archive.speaker(u"Анна Смирнова"_s);
    Speaker silent = voiceNamed(u"Собеседник 3"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, unnamed).line(1, 2, u"я"_s, me).build();
    Meeting gone = MeetingBuilder(archive, u"Удалённая"_s).line(0, 1, u"два"_s, unnamed).build();
    context().save();
    context().remove(gone);
    context().save();
    const QStringList rows = archive.storeRows();
    struct Case {
        const char *what;
        Speaker voice;
        std::optional<QList<QUuid>> lines;
        Speaker person;
        Meeting meeting;
    };
    const QList<Case> cases = {
        {"the same voice", unnamed, std::nullopt, unnamed, meeting},
        {"the owner as person", unnamed, std::nullopt, me, meeting},
        {"the owner as voice", me, std::nullopt, anna, meeting},
        {"a deleted meeting", unnamed, std::nullopt, anna, gone},
        {"no lines given", unnamed, QList<QUuid>{}, anna, meeting},
        {"a voice without lines", silent, std::nullopt, anna, meeting},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(moveVoice(c.voice, c.lines, c.person, c.meeting, context(), u"x"_s)) << c.what;
        EXPECT_FALSE(context().hasChanges()) << c.what;
    }
    EXPECT_EQ(archive.storeRows(), rows);
    EXPECT_TRUE(signals_.payloads.isEmpty());
}

TEST_F(Answers, NamingRelearnsThePrintFromThirtyVoicedSeconds)
{
    struct Case {
        const char *what;
        double seconds;
        bool learned;
    };
    for (const Case &c : {Case{"29.9 s", 29.9, false}, Case{"30.0 s", 30.0, true}}) {
        SCOPED_TRACE(c.what);
        Speaker unnamed = voiceNamed(u"Собеседник 1"_s);
        Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, c.seconds, u"долго"_s, unnamed, voice(5)).build();
        Meeting earlier = MeetingBuilder(archive, u"Раньше"_s).line(0, 1, u"коротко"_s, unnamed).build();
        unnamed.setVoiceprints({{voice(1), earlier.id()}, {voice(2), meeting.id()}});
        context().save();

        const std::optional<Undo> record =
            nameVoice(unnamed, u"  Вера \n  Котова "_s, voiceLineIDs(unnamed.id(), meeting), meeting, context());
        ASSERT_TRUE(record);
        const auto *named = std::get_if<Undo::Named>(&record->step);
        ASSERT_TRUE(named);
        EXPECT_EQ(named->placeholder, u"Собеседник 1"_s);
        EXPECT_EQ(named->givenName, u"Вера Котова"_s);
        EXPECT_EQ(named->printBefore, voice(2));
        EXPECT_EQ(record->message, u"Голос назван: Вера Котова"_s);
        EXPECT_EQ(snapshots.editFlags, QList<bool>{true});
        snapshots.editFlags.clear();
        reopen();
        EXPECT_EQ(stored<Speaker>(unnamed.id()).name(), u"Вера Котова"_s);
        EXPECT_TRUE(stored<Speaker>(unnamed.id()).isNamed());
        EXPECT_EQ(printOf(unnamed.id(), earlier.id()), voice(1));
        if (c.learned)
            EXPECT_EQ(printOf(unnamed.id(), meeting.id()), voice(5));
        else
            EXPECT_FALSE(printOf(unnamed.id(), meeting.id()));
        EXPECT_EQ(named->printLearned, printOf(unnamed.id(), meeting.id()));

        // The undo puts the placeholder and the former print back.
        EXPECT_TRUE(undo(*record, stored<Meeting>(meeting.id()), context()));
        reopen();
        EXPECT_EQ(stored<Speaker>(unnamed.id()).name(), u"Собеседник 1"_s);
        EXPECT_FALSE(stored<Speaker>(unnamed.id()).isNamed());
        EXPECT_EQ(printOf(unnamed.id(), meeting.id()), voice(2));
        // A second undo finds the placeholder already there.
        EXPECT_TRUE(undo(*record, stored<Meeting>(meeting.id()), context()));
        EXPECT_FALSE(context().hasChanges());
    }
}

TEST_F(Answers, ARefusedNamingLeavesNoPrintChangeForTheNextSave)
{
    // Not named, yet called by a person's name: the rename answers "unchanged".
    Speaker voice_ = voiceNamed(u"Иван Петров"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 40, u"долго"_s, voice_, voice(5)).build();
    voice_.setVoiceprints({{voice(2), meeting.id()}});
    context().save();

    EXPECT_FALSE(nameVoice(voice_, u"Иван Петров"_s, voiceLineIDs(voice_.id(), meeting), meeting, context()));
    EXPECT_FALSE(context().hasChanges());
    meeting.setTitle(u"Другое название"_s);   // an unrelated save
    context().save();
    reopen();
    EXPECT_EQ(printOf(voice_.id(), meeting.id()), voice(2));
    EXPECT_FALSE(stored<Speaker>(voice_.id()).isNamed());
}

TEST_F(Answers, NamingRefusesPlaceholdersAndJoinsAnExistingPerson)
{
    Speaker me = owner();
    Speaker unnamed = voiceNamed(u"Собеседник 1"_s);
    Speaker piotr = archive.speaker(u"Пётр Ёлкин"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, unnamed).line(1, 2, u"моё"_s, me).build();
    context().save();
    for (const QString &name : {u"собеседник 4"_s, u"я"_s, u"   "_s})
        EXPECT_FALSE(nameVoice(unnamed, name, std::nullopt, meeting, context())) << name.toStdString();
    EXPECT_FALSE(nameVoice(me, u"Ольга Петрова"_s, std::nullopt, meeting, context()));

    const std::optional<Undo> record = nameVoice(unnamed, u"пётр елкин"_s, std::nullopt, meeting, context());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->message, u"Собеседник 1 → Пётр Ёлкин"_s);
    EXPECT_EQ(std::get<Undo::Moved>(record->step).to, piotr.id());
    EXPECT_EQ(ownersOf(meeting), (QStringList{u"раз@Пётр Ёлкин"_s, u"моё@Ольга"_s}));
}

TEST_F(Answers, RelabellingANamedVoiceCreatesThePerson)
{
    setAutoRemove(true);
    Speaker anna = archive.speaker(u"Анна Смирнова"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, anna).line(1, 2, u"два"_s, anna).build();
    context().save();

    const std::optional<Undo> own = nameVoice(anna, u"Анна Смирнова"_s, std::nullopt, meeting, context());
    ASSERT_TRUE(own);
    const auto &toItself = std::get<Undo::Moved>(own->step);
    EXPECT_EQ(toItself.from, toItself.to);

    const std::optional<Undo> record = nameVoice(anna, u"Вера Котова"_s, std::nullopt, meeting, context());
    ASSERT_TRUE(record);
    const auto &moved = std::get<Undo::Moved>(record->step);
    EXPECT_TRUE(moved.fromWasNamed);
    EXPECT_EQ(moved.fromName, u"Анна Смирнова"_s);
    EXPECT_EQ(record->message, u"Анна Смирнова → Вера Котова"_s);
    reopen();
    const Speaker vera = stored<Speaker>(moved.to);
    EXPECT_EQ(vera.name(), u"Вера Котова"_s);
    EXPECT_TRUE(vera.isNamed());
    EXPECT_EQ(ownersOf(stored<Meeting>(meeting.id())), (QStringList{u"раз@Вера Котова"_s, u"два@Вера Котова"_s}));
    EXPECT_TRUE(signals_.payloads.isEmpty());   // a named voice's lines never signal

    // Undone: the lines go back to Анна, who still exists.
    EXPECT_TRUE(undo(*record, stored<Meeting>(meeting.id()), context()));
    EXPECT_EQ(ownersOf(stored<Meeting>(meeting.id())), (QStringList{u"раз@Анна Смирнова"_s, u"два@Анна Смирнова"_s}));
}

TEST_F(Answers, UndoingANamingAfterALaterRenameKeepsTheLaterName)
{
    Speaker unnamed = voiceNamed(u"Собеседник 1"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, unnamed).build();
    context().save();
    const std::optional<Undo> record = nameVoice(unnamed, u"Вера Котова"_s, std::nullopt, meeting, context());
    ASSERT_TRUE(record);
    EXPECT_FALSE(std::get<Undo::Named>(record->step).printBefore);
    ASSERT_EQ(SpeakerEditor::rename(unnamed, u"Вера Сергеевна Котова"_s, context()), SpeakerEditor::RenameResult::renamed());
    EXPECT_FALSE(undo(*record, meeting, context()));
    reopen();
    EXPECT_EQ(stored<Speaker>(unnamed.id()).name(), u"Вера Сергеевна Котова"_s);
    EXPECT_TRUE(stored<Speaker>(unnamed.id()).isNamed());
}

TEST_F(Answers, UndoingANamingKeepsAPrintLearnedSince)
{
    Speaker unnamed = voiceNamed(u"Собеседник 1"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 40, u"долго"_s, unnamed, voice(5)).build();
    unnamed.setVoiceprints({{voice(2), meeting.id()}});
    context().save();
    const std::optional<Undo> record = nameVoice(unnamed, u"Вера Котова"_s, voiceLineIDs(unnamed.id(), meeting), meeting, context());
    ASSERT_TRUE(record);
    unnamed.setVoiceprint(voice(7), meeting.id());   // relearned since
    context().save();
    EXPECT_TRUE(undo(*record, meeting, context()));
    reopen();
    EXPECT_EQ(stored<Speaker>(unnamed.id()).name(), u"Собеседник 1"_s);
    EXPECT_EQ(printOf(unnamed.id(), meeting.id()), voice(7));
}

TEST_F(Answers, UndoingAJoinAfterAPartialMoveBringsBackWhatIsStillThere)
{
    Speaker unnamed = voiceNamed(u"Собеседник 1"_s);
    Speaker keeper = voiceNamed(u"Собеседник 2"_s);
    Speaker anna = archive.speaker(u"Анна Смирнова"_s);
    Speaker boris = archive.speaker(u"Борис Иванов"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s)
                          .line(0, 1, u"раз"_s, unnamed)
                          .line(1, 2, u"два"_s, unnamed)
                          .line(2, 3, u"три"_s, unnamed)
                          .line(3, 4, u"чужая"_s, keeper)
                          .build();
    context().save();
    const std::optional<Undo> record = moveVoice(unnamed, std::nullopt, anna, meeting, context(), u"x"_s);
    ASSERT_TRUE(record);
    SpeakerEditor::moveLines({lineWithText(meeting, u"два"_s).id()}, boris, meeting, context(), false, true, false);

    EXPECT_TRUE(undo(*record, meeting, context()));
    EXPECT_EQ(ownersOf(meeting), (QStringList{u"раз@Собеседник 1"_s, u"два@Борис Иванов"_s, u"три@Собеседник 1"_s,
                                              u"чужая@Собеседник 2"_s}));
    // Nothing is left with Анна: a second undo has nothing to take back.
    EXPECT_FALSE(undo(*record, meeting, context()));
}

TEST_F(Answers, UndoingAJoinThatDeletedTheVoiceMakesANewOne)
{
    setAutoRemove(true);
    auto [unnamed, anna, hintPerson, meeting] = hintedCall();
    const QUuid formerID = unnamed.id();
    const std::optional<Undo> record = moveVoice(unnamed, std::nullopt, anna, meeting, context(), u"x"_s);
    ASSERT_TRUE(record);
    ASSERT_FALSE(isStored<Speaker>(formerID));

    EXPECT_TRUE(undo(*record, meeting, context()));
    reopen();
    const Meeting reread = stored<Meeting>(meeting.id());
    EXPECT_EQ(ownersOf(reread), (QStringList{u"первый@Собеседник 2"_s, u"её@Анна Смирнова"_s, u"второй@Собеседник 2"_s}));
    const Speaker fresh = *lineWithText(reread, u"первый"_s).speaker();
    EXPECT_NE(fresh.id(), formerID);
    EXPECT_FALSE(fresh.isNamed());
    EXPECT_EQ(fresh.voiceHintPersonID(), hintPerson);
    EXPECT_EQ(fresh.voiceHintDistance(), 0.31f);
}

TEST_F(Answers, RejectionsAreRememberedOnceAndTakenBack)
{
    const Undo record = rejectHint(fixedUuid(1), u"participants.reject.a.b.анна"_s, u"Отклонено"_s);
    rejectHint(fixedUuid(1), u"participants.reject.a.b.анна"_s, u"Отклонено"_s);
    EXPECT_EQ(dismissed(), QStringList{u"participants.reject.a.b.анна"_s});
    Meeting meeting = archive.meeting(u"Встреча"_s, 1'700'000'000);
    EXPECT_TRUE(undo(record, meeting, context()));
    EXPECT_TRUE(dismissed().isEmpty());
    EXPECT_TRUE(undo(record, meeting, context()));
}

TEST_F(Answers, AFailedSaveIsReportedAndNeverASuccess)
{
    Speaker unnamed = voiceNamed(u"Собеседник 1"_s);
    Speaker other = voiceNamed(u"Собеседник 3"_s);
    Speaker anna = archive.speaker(u"Анна Смирнова"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s)
                          .line(0, 40, u"раз"_s, unnamed, voice(5))
                          .line(40, 41, u"её"_s, anna)
                          .line(41, 42, u"третий"_s, other)
                          .build();
    context().save();
    const std::optional<Undo> joined = moveVoice(other, std::nullopt, anna, meeting, context(), u"x"_s);
    ASSERT_TRUE(joined);
    signals_.payloads.clear();
    for (const char *table : {"ZUTTERANCE", "ZSPEAKER"}) {
        archive.runSql(u"CREATE TRIGGER forbid_%1 BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, 'запись запрещена'); END"_s
                           .arg(QLatin1StringView(table)));
    }
    const QStringList rows = archive.storeRows();
    const QList<QUuid> lines = voiceLineIDs(unnamed.id(), meeting);

    struct Answer {
        const char *what;
        std::function<bool()> applied;
    };
    const Answer answers[] = {
        {"join", [&] { return moveVoice(unnamed, std::nullopt, anna, meeting, context(), u"x"_s).has_value(); }},
        {"naming", [&] { return nameVoice(unnamed, u"Вера Котова"_s, lines, meeting, context()).has_value(); }},
        {"relabel", [&] { return nameVoice(anna, u"Борис Иванов"_s, std::nullopt, meeting, context()).has_value(); }},
        {"undo of a join", [&] { return undo(*joined, meeting, context()); }},
    };
    for (const Answer &answer : answers) {
        SCOPED_TRACE(answer.what);
        StoreHealth::shared().reset();
        EXPECT_FALSE(answer.applied());
        ASSERT_TRUE(StoreHealth::shared().failure());
        EXPECT_EQ(StoreHealth::shared().failure()->count, 1);
        EXPECT_FALSE(context().hasChanges());
        EXPECT_TRUE(signals_.payloads.isEmpty());
        EXPECT_EQ(ownersOf(meeting), (QStringList{u"раз@Собеседник 1"_s, u"её@Анна Смирнова"_s, u"третий@Анна Смирнова"_s}));
        EXPECT_EQ(archive.storeRows(), rows);
    }
}

#include "SpeakerEditsSupport.h"

#include "recognition/VoiceEmbedding.h"

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

TEST(ReviewRoutingValues, EmptinessAndLineLists)
{
    ReviewRouting routing;
    EXPECT_TRUE(routing.isEmpty());
    routing.toExisting.insert(fixedUuid(1), {});
    routing.newName = u"Анна"_s;
    EXPECT_TRUE(routing.isEmpty());
    routing.toDelete = {fixedUuid(30)};
    EXPECT_FALSE(routing.isEmpty());
    EXPECT_EQ(routing.routedLineIDs(), QList<QUuid>{fixedUuid(30)});

    routing.toExisting = {{fixedUuid(2), {fixedUuid(21), fixedUuid(22)}}, {fixedUuid(1), {fixedUuid(11)}}};
    routing.toNew = {fixedUuid(40)};
    EXPECT_EQ(routing.routedLineIDs(),
              (QList<QUuid>{fixedUuid(11), fixedUuid(21), fixedUuid(22), fixedUuid(40), fixedUuid(30)}));

    EXPECT_TRUE(ReviewDecision{ReviewDecision::Skip{}}.affectedLineIDs().isEmpty());
    EXPECT_TRUE((ReviewDecision{ReviewDecision::Reassign{{}, fixedUuid(1)}}.affectedLineIDs().isEmpty()));
    EXPECT_TRUE((ReviewDecision{ReviewDecision::ResolveUnnamed{{}, u"Анна"_s, std::nullopt}}.affectedLineIDs().isEmpty()));
    EXPECT_EQ((ReviewDecision{ReviewDecision::ResolveUnnamed{routing, std::nullopt, std::nullopt}}.affectedLineIDs()),
              routing.routedLineIDs());
}

// Voices that speak 4 s per line with embeddings and hold a print of the meeting: a print follows a
// whole voice to a person only when the move learns eagerly (20 s are needed otherwise).
class ReviewDecisions : public EditFixture {
protected:
    Speaker voiceWithPrint(const QString &name, int seed)
    {
        Speaker speaker = voiceNamed(name);
        speaker.setVoiceprints({{voice(seed), meetingID}});
        return speaker;
    }
    std::optional<QUuid> meetingPrint(const QUuid &speakerID)
    {
        for (const Voiceprint &print : stored<Speaker>(speakerID).voiceprints()) {
            if (print.meetingID == meetingID)
                return print.meetingID;
        }
        return std::nullopt;
    }

    void removeAllSpeakers()
    {
        for (const Speaker &speaker : context().fetch(FetchDescriptor<Speaker>{}))
            context().remove(speaker);
        context().save();
    }

    const QUuid meetingID = QUuid::createUuid();
};

TEST_F(ReviewDecisions, LearningFollowsOnlyWholeVoicesThatGoToOneDestination)
{
    Speaker whole = voiceWithPrint(u"Собеседник 1"_s, 1);
    Speaker spread = voiceWithPrint(u"Собеседник 2"_s, 2);
    Speaker anna = archive.speaker(u"Анна"_s);
    Speaker boris = archive.speaker(u"Борис"_s);
    Speaker giving = archive.speaker(u"Вера"_s);   // receives lines and gives one away
    Speaker unnamedTarget = voiceNamed(u"Собеседник 3"_s);
    Meeting meeting(meetingID, u"Проверка"_s, Date(1'700'000'000));
    context().insert(meeting);
    const auto add = [&](double start, const QString &text, const Speaker &speaker, int seed) {
        Utterance line(QUuid::createUuid(), start, start + 4, text, std::nullopt, speaker, std::nullopt,
                       VoiceEmbedding::data(voice(seed)));
        line.setMeeting(meeting);
        return line.id();
    };
    const QUuid w1 = add(0, u"w1"_s, whole, 1), w2 = add(5, u"w2"_s, whole, 1);
    const QUuid s1 = add(10, u"s1"_s, spread, 2), s2 = add(15, u"s2"_s, spread, 2);
    const QUuid g1 = add(20, u"g1"_s, giving, 3);
    add(25, u"g2"_s, giving, 3);
    Speaker given = voiceWithPrint(u"Собеседник 4"_s, 4);
    const QUuid x1 = add(30, u"x1"_s, given, 4), x2 = add(35, u"x2"_s, given, 4);
    Speaker later = voiceWithPrint(u"Собеседник 5"_s, 5);
    const QUuid y1 = add(40, u"y1"_s, later, 5), y2 = add(45, u"y2"_s, later, 5);
    meeting.refreshDerivedFields();
    context().save();

    ReviewRouting routing;
    routing.toExisting = {{anna.id(), {w1, w2, s1}}, {boris.id(), {s2}}, {giving.id(), {x1, x2}}, {unnamedTarget.id(), {g1}}};
    const GhostSweep::Outcome outcome = SpeakerEditor::applyRouting(routing, {}, meeting, context());
    EXPECT_TRUE(outcome.isNone());
    archive.reopen();
    // Анна takes the whole first voice, but the spread voice is shared with Борис: no eager learning;
    // Вера takes a whole voice but gives a line away herself.
    EXPECT_FALSE(meetingPrint(anna.id()));
    EXPECT_FALSE(meetingPrint(boris.id()));
    EXPECT_FALSE(meetingPrint(giving.id()));
    EXPECT_EQ(ownersOf(stored<Meeting>(meetingID)),
              (QStringList{u"w1@Анна"_s, u"w2@Анна"_s, u"s1@Анна"_s, u"s2@Борис"_s, u"g1@Собеседник 3"_s, u"g2@Вера"_s,
                           u"x1@Вера"_s, u"x2@Вера"_s, u"y1@Собеседник 5"_s, u"y2@Собеседник 5"_s}));

    ReviewRouting single;
    Meeting stored_ = stored<Meeting>(meetingID);
    single.toExisting = {{boris.id(), {y1, y2}}};
    SpeakerEditor::applyRouting(single, {}, stored_, context());
    archive.reopen();
    EXPECT_TRUE(meetingPrint(boris.id()));   // a whole voice to one destination: its print follows at any length
}

TEST_F(ReviewDecisions, ExistingTargetsRunInTheOrderOfTheirIdText)
{
    // A line routed to two targets ends with the one that runs last: the larger id text.
    for (bool smallerFirst : {true, false}) {
        Speaker voice_ = voiceNamed();
        Speaker smaller(fixedUuid(1), u"Первый"_s), larger(fixedUuid(2), u"Второй"_s);
        for (Speaker *speaker : {&smaller, &larger}) {
            speaker->setIsNamed(true);
            context().insert(*speaker);
        }
        Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, voice_).build();
        context().save();
        const QUuid line = lineWithText(meeting, u"раз"_s).id();
        ReviewRouting routing;
        if (smallerFirst) {
            routing.toExisting.insert(smaller.id(), {line});
            routing.toExisting.insert(larger.id(), {line});
        } else {
            routing.toExisting.insert(larger.id(), {line});
            routing.toExisting.insert(smaller.id(), {line});
        }
        SpeakerEditor::applyDecision({ReviewDecision::Route{routing}}, voice_.id(), meeting, context());
        const QUuid meetingID = meeting.id();
        archive.reopen();
        EXPECT_EQ(ownersOf(stored<Meeting>(meetingID)), QStringList{u"раз@Второй"_s});
        removeAllSpeakers();
    }
}

TEST_F(ReviewDecisions, RouteToGoneSpeakersChangesNothing)
{
    Speaker voice_ = voiceNamed();
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, voice_).build();
    context().save();
    const QStringList rows = archive.storeRows();
    ReviewRouting routing;
    routing.toExisting = {{fixedUuid(77), {lineWithText(meeting, u"раз"_s).id()}}};
    EXPECT_TRUE(SpeakerEditor::applyDecision({ReviewDecision::Route{routing}}, voice_.id(), meeting, context()).isNone());
    EXPECT_TRUE(SpeakerEditor::applyDecision({ReviewDecision::Reassign{{lineWithText(meeting, u"раз"_s).id()}, fixedUuid(77)}},
                                             voice_.id(), meeting, context()).isNone());
    EXPECT_TRUE(SpeakerEditor::applyDecision({ReviewDecision::Skip{}}, voice_.id(), meeting, context()).isNone());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(archive.storeRows(), rows);
}

TEST_F(ReviewDecisions, NewSpeakersThatReceiveNoLineAreNotKept)
{
    Speaker a = voiceNamed(u"Собеседник 1"_s);
    Speaker b = voiceNamed(u"Собеседник 2"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s)
                          .line(0, 1, u"раз"_s, a).line(1, 2, u"два"_s, b).line(2, 3, u"три"_s, a).build();
    context().save();
    FetchDescriptor<Speaker> all;
    const qint64 before = context().fetchCount(all);

    // Stale line ids: the new speakers would own nothing.
    ReviewRouting stale;
    stale.toNew = {fixedUuid(900)};
    stale.newName = u"Новый Человек"_s;
    SpeakerEditor::applyDecision({ReviewDecision::Route{stale}}, a.id(), meeting, context());
    SpeakerEditor::applyDecision({ReviewDecision::ReassignToNew{{fixedUuid(901)}}}, a.id(), meeting, context());
    archive.reopen();
    EXPECT_EQ(context().fetchCount(all), before);
    EXPECT_FALSE(SpeakerEditor::existingSpeaker(u"Новый Человек"_s, std::nullopt, context()));

    // Lines of two voices reassigned to a new one make one new unnamed speaker.
    Meeting again = stored<Meeting>(meeting.id());
    SpeakerEditor::applyDecision({ReviewDecision::ReassignToNew{{lineWithText(again, u"раз"_s).id(), lineWithText(again, u"два"_s).id()}}},
                                 a.id(), again, context());
    archive.reopen();
    EXPECT_EQ(ownersOf(stored<Meeting>(meeting.id())), (QStringList{u"раз@Собеседник"_s, u"два@Собеседник"_s, u"три@Собеседник 1"_s}));
    EXPECT_EQ(context().fetchCount(all), before);   // one new voice, and the emptied «Собеседник 2» is gone
}

TEST_F(ReviewDecisions, ResolvingTheVoiceNamesOrMergesIt)
{
    struct Case {
        const char *label;
        std::optional<QString> name;
        bool mergeIntoPerson;
        bool mergeIntoItself;
        QString owner;         // who owns the voice's line afterwards
        bool personSignalled;  // the signal names the person (else the voice itself, or nobody)
        bool signalled;
        QList<bool> snapshot;
    };
    const Case cases[] = {
        {"name of an existing person", u"  АННА  "_s, false, false, u"Анна"_s, true, true, {true}},
        {"merge into the person", std::nullopt, true, false, u"Анна"_s, true, true, {true}},
        {"merge into itself falls back to the name", u"Глеб"_s, false, true, u"Глеб"_s, false, true, {true}},
        {"a new name", u"Глеб"_s, false, false, u"Глеб"_s, false, true, {}},
        {"nothing to do", std::nullopt, false, true, u"Собеседник 1"_s, false, false, {true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        signals_.payloads.clear();
        snapshots.editFlags.clear();
        Speaker person = archive.speaker(u"Анна"_s);
        Speaker voice_ = voiceNamed(u"Собеседник 1"_s);
        Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, voice_).build();
        context().save();
        std::optional<QUuid> mergeInto;
        if (c.mergeIntoPerson)
            mergeInto = person.id();
        if (c.mergeIntoItself)
            mergeInto = voice_.id();
        SpeakerEditor::applyDecision({ReviewDecision::ResolveUnnamed{{}, c.name, mergeInto}}, voice_.id(), meeting, context());
        EXPECT_EQ(snapshots.editFlags, c.snapshot);
        ASSERT_EQ(signals_.payloads.size(), c.signalled ? 1 : 0);
        if (c.signalled) {
            EXPECT_EQ(signals_.payloads[0], (PersonVoiceSignal::Payload{c.personSignalled ? person.id() : voice_.id(), {meeting.id()}}));
        }
        const QUuid meetingID = meeting.id();
        archive.reopen();
        EXPECT_EQ(ownersOf(stored<Meeting>(meetingID)), QStringList{u"раз@"_s + c.owner});
        removeAllSpeakers();   // the next case has one «Анна» only
    }
}

} // namespace

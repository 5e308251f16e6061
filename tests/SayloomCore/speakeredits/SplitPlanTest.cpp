#include "SpeakerEditsSupport.h"

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

class SplitPlans : public EditFixture {
protected:
    SplitPlans() : original(voiceNamed(u"Собеседник 1"_s)) { context().save(); }

    // A plan over the original voice (lane 1) and a new lane (lane 2) named `newName`.
    SpeakerEditor::SplitPlan plan(const QString &newName = QString())
    {
        SpeakerEditor::SplitPlan plan;
        plan.laneSpeakers.insert(laneA, original);
        plan.newLaneIDs = {laneB};
        if (!newName.isEmpty())
            plan.newLaneNames.insert(laneB, newName);
        plan.originalSpeakerID = original.id();
        return plan;
    }

    // Words of `line` at the given character offsets, on the given lanes.
    static SpeakerEditor::SplitPlan::Member member(const Utterance &line, const QList<std::pair<QUuid, qsizetype>> &words)
    {
        SpeakerEditor::SplitPlan::Member member{line.id(), {}};
        for (const auto &[lane, offset] : words)
            member.words.append({lane, offset});
        return member;
    }

    const QUuid laneA = fixedUuid(101);
    const QUuid laneB = fixedUuid(102);
    const QUuid laneUnlisted = fixedUuid(199);
    Speaker original;
};

QStringList timedOwners(const Meeting &meeting)
{
    QList<Utterance> lines = SpeakerStore::liveUtterances(meeting);
    std::sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    QStringList result;
    for (const Utterance &line : lines)
        result.append(u"%1–%2 %3@%4"_s.arg(line.start(), 0, 'f', 3).arg(line.end(), 0, 'f', 3)
                          .arg(line.displayText(), line.speaker() ? line.speaker()->name() : u"—"_s));
    return result;
}

TEST_F(SplitPlans, AABBCutsOnceAtTheFirstBAndGivesTheTailToTheNewNamedLane)
{
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 18, u"раз два три четыре"_s, original).build();
    context().save();
    const Utterance line = lineWithText(meeting, u"раз два три четыре"_s);
    SpeakerEditor::SplitPlan split = plan(u"  Борис Ершов "_s);
    split.members = {member(line, {{laneA, 0}, {laneA, 4}, {laneB, 8}, {laneB, 12}})};

    const SpeakerEditor::SplitResult result = SpeakerEditor::applySplitPlan(split, GhostSweep::Candidate::of(original), meeting, context());
    ASSERT_EQ(result.cutLineIDs.size(), 2);
    EXPECT_EQ(result.cutLineIDs[0], line.id());
    EXPECT_TRUE(result.outcome.isNone());

    archive.reopen();
    const Meeting stored_ = stored<Meeting>(meeting.id());
    EXPECT_EQ(timedOwners(stored_), (QStringList{u"0.000–8.000 раз два@Собеседник 1"_s, u"8.000–18.000 три четыре@Борис Ершов"_s}));
    EXPECT_EQ(stored<Utterance>(result.cutLineIDs[1]).displayText(), u"три четыре"_s);
    EXPECT_TRUE(stored<Speaker>(stored<Utterance>(result.cutLineIDs[1]).speaker()->id()).isNamed());
}

TEST_F(SplitPlans, LanesRunsAndMoveGroups)
{
    Speaker boris = archive.speaker(u"Борис"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s)
                          .line(0, 11, u"раз два три"_s, original)      // A B A
                          .line(20, 30, u"ну раз два"_s, original)      // unlisted, A, B
                          .line(40, 41, u"да"_s, original)              // B only
                          .line(50, 51, u"нет"_s, original)             // B only
                          .line(60, 61, u"ага"_s, original)             // A only: stays
                          .line(70, 71, u"эх"_s, original)              // unlisted only: left alone
                          .build();
    context().save();
    SpeakerEditor::SplitPlan split = plan(u"борис"_s);   // a typed name of an existing person joins that person
    const auto lineOf = [&](const QString &text) { return lineWithText(meeting, text); };
    split.members = {
        member(lineOf(u"раз два три"_s), {{laneA, 0}, {laneB, 4}, {laneA, 8}}),
        member(lineOf(u"ну раз два"_s), {{laneUnlisted, 0}, {laneA, 3}, {laneB, 7}}),
        member(lineOf(u"да"_s), {{laneB, 0}}),
        member(lineOf(u"нет"_s), {{laneB, 0}}),
        member(lineOf(u"ага"_s), {{laneA, 0}}),
        member(lineOf(u"эх"_s), {{laneUnlisted, 0}}),
        {fixedUuid(555), {{laneA, 0}, {laneB, 3}}},   // not a line of the meeting: listed, not cut
    };
    const SpeakerEditor::SplitResult result = SpeakerEditor::applySplitPlan(split, std::nullopt, meeting, context());
    EXPECT_EQ(result.cutLineIDs.size(), 3 + 2 + 1);
    EXPECT_EQ(result.cutLineIDs.last(), fixedUuid(555));
    EXPECT_TRUE(result.outcome.isNone());

    archive.reopen();
    EXPECT_EQ(ownersOf(stored<Meeting>(meeting.id())),
              (QStringList{u"раз@Собеседник 1"_s, u"два@Борис"_s, u"три@Собеседник 1"_s, u"ну раз@Собеседник 1"_s,
                           u"два@Борис"_s, u"да@Борис"_s, u"нет@Борис"_s, u"ага@Собеседник 1"_s, u"эх@Собеседник 1"_s}));
    FetchDescriptor<Speaker> all;
    EXPECT_EQ(context().fetchCount(all), 2);   // no new speaker: the lane joined Борис
    (void)boris;
}

TEST_F(SplitPlans, CutsCountUserPerceivedCharacters)
{
    const QString decomposed = u"и\u0306и\u0306и\u0306 нет"_s;   // three decomposed «й»
    const QString emoji = u"\U0001F44D\U0001F3FD да"_s;           // thumbs up with a skin tone
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 10, decomposed, original).line(10, 14, emoji, original).build();
    context().save();
    SpeakerEditor::SplitPlan split = plan(u"Вера"_s);
    split.members = {member(lineWithText(meeting, decomposed), {{laneA, 0}, {laneB, 4}}),
                     member(lineWithText(meeting, emoji), {{laneA, 0}, {laneB, 2}})};
    SpeakerEditor::applySplitPlan(split, std::nullopt, meeting, context());
    archive.reopen();
    EXPECT_EQ(ownersOf(stored<Meeting>(meeting.id())),
              (QStringList{u"и\u0306и\u0306и\u0306@Собеседник 1"_s, u"нет@Вера"_s, u"\U0001F44D\U0001F3FD@Собеседник 1"_s, u"да@Вера"_s}));
}

TEST_F(SplitPlans, RefusedOffsetsLeaveTheLineButListIt)
{
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 11, u"раз два три"_s, original).line(20, 21, u"да нет"_s, original).build();
    context().save();
    SpeakerEditor::SplitPlan split = plan(u"Вера"_s);
    const Utterance first = lineWithText(meeting, u"раз два три"_s);
    const Utterance second = lineWithText(meeting, u"да нет"_s);
    split.members = {member(first, {{laneA, 0}, {laneB, 8}, {laneA, 4}}),   // not in text order
                     member(second, {{laneA, 0}, {laneB, 6}})};              // at the end of the text
    const SpeakerEditor::SplitResult result = SpeakerEditor::applySplitPlan(split, std::nullopt, meeting, context());
    EXPECT_EQ(result.cutLineIDs, (QList<QUuid>{first.id(), second.id()}));
    archive.reopen();
    EXPECT_EQ(ownersOf(stored<Meeting>(meeting.id())), (QStringList{u"раз два три@Собеседник 1"_s, u"да нет@Собеседник 1"_s}));
    // The new lane reached no line, so no invisible "Вера" stays behind to collide with later names.
    EXPECT_FALSE(SpeakerEditor::existingSpeaker(u"Вера"_s, std::nullopt, context()));
}

TEST_F(SplitPlans, NewLaneNamesThatAreNotPeopleGiveUnnamedVoices)
{
    for (const QString &typed : {QString(), u"Я"_s, u"собеседник 7"_s, u"   "_s}) {
        SCOPED_TRACE(typed.toStdString());
        Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"да"_s, original).line(1, 2, u"нет"_s, original).build();
        context().save();
        SpeakerEditor::SplitPlan split = plan(typed);
        split.members = {member(lineWithText(meeting, u"нет"_s), {{laneB, 0}})};
        SpeakerEditor::applySplitPlan(split, std::nullopt, meeting, context());
        const QUuid meetingID = meeting.id();
        archive.reopen();
        EXPECT_EQ(ownersOf(stored<Meeting>(meetingID)), (QStringList{u"да@Собеседник 1"_s, u"нет@Собеседник"_s}));
        original = stored<Speaker>(original.id());
    }
}

TEST_F(SplitPlans, WithoutAnOriginalVoiceEveryOneRunLineMovesAndAnEmptyPlanKeepsNoNewSpeaker)
{
    Speaker vera = archive.speaker(u"Вера"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"да"_s, original).line(1, 2, u"нет"_s, vera).build();
    context().save();
    SpeakerEditor::SplitPlan split = plan(u"Глеб"_s);
    split.laneSpeakers.insert(laneB, vera);   // a lane that has a participant is not new
    split.originalSpeakerID.reset();
    split.members = {member(lineWithText(meeting, u"да"_s), {{laneB, 0}}), member(lineWithText(meeting, u"нет"_s), {{laneB, 0}})};
    SpeakerEditor::applySplitPlan(split, std::nullopt, meeting, context());
    archive.reopen();
    EXPECT_EQ(ownersOf(stored<Meeting>(meeting.id())), (QStringList{u"да@Вера"_s, u"нет@Вера"_s}));

    SpeakerEditor::SplitPlan empty = plan(u"Глеб"_s);
    empty.laneSpeakers.insert(laneA, stored<Speaker>(vera.id()));
    Meeting again = stored<Meeting>(meeting.id());
    EXPECT_TRUE(SpeakerEditor::applySplitPlan(empty, std::nullopt, again, context()).cutLineIDs.isEmpty());
    archive.reopen();
    EXPECT_FALSE(SpeakerEditor::existingSpeaker(u"Глеб"_s, std::nullopt, context()));
}

TEST_F(SplitPlans, ALaneWhoseVoiceAnEarlierMoveDeletedGetsNoLine)
{
    Speaker vera = archive.speaker(u"Вера"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"да"_s, original).line(1, 2, u"нет"_s, vera).build();
    context().save();
    // Without an original voice the lines swap lanes; the first move empties and deletes the
    // unnamed voice, so the second line cannot go to it.
    SpeakerEditor::SplitPlan split = plan();
    split.laneSpeakers.insert(laneB, vera);
    split.originalSpeakerID.reset();
    split.members = {member(lineWithText(meeting, u"да"_s), {{laneB, 0}}), member(lineWithText(meeting, u"нет"_s), {{laneA, 0}})};
    SpeakerEditor::applySplitPlan(split, std::nullopt, meeting, context());
    archive.reopen();
    EXPECT_EQ(ownersOf(stored<Meeting>(meeting.id())), (QStringList{u"да@Вера"_s, u"нет@Вера"_s}));
}

} // namespace

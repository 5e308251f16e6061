#include "SpeakerStoreSupport.h"

#include "editing/SpeakerEditor.h"
#include "recognition/SpeakerStore.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

Utterance bareLine(double start, double end, const std::optional<QByteArray> &embedding)
{
    return Utterance(QUuid::createUuid(), start, end, u"x"_s, std::nullopt, std::nullopt, std::nullopt, embedding);
}

} // namespace

TEST(SpeakerStoreGround, VoicedEmbeddingWeighsBySecondsAndReadsWholeFloatsOnly)
{
    const auto voiced = SpeakerStore::weightedEmbedding({bareLine(0, 2, VoiceEmbedding::data({1, 0})), bareLine(2, 8, VoiceEmbedding::data({0, 1}))});
    ASSERT_TRUE(voiced);
    EXPECT_EQ(voiced->embedding, (QList<float>{0.25f, 0.75f}));
    EXPECT_EQ(voiced->seconds, 8.0);

    const QByteArray oneFloat = VoiceEmbedding::data({2}) + QByteArray(2, '\x01');   // 6 bytes
    const auto six = SpeakerStore::weightedEmbedding({bareLine(0, 1, oneFloat)});
    ASSERT_TRUE(six);
    EXPECT_EQ(six->embedding, QList<float>{2});
    EXPECT_FALSE(SpeakerStore::weightedEmbedding({bareLine(0, 1, QByteArray(3, '\x01'))}));
    EXPECT_FALSE(SpeakerStore::weightedEmbedding({bareLine(2, 1, VoiceEmbedding::data({1})), bareLine(1, 1, VoiceEmbedding::data({1}))}));
}

TEST(SpeakerStoreGround, LiveLinesLeaveOutThoseDeletedInTheContext)
{
    ArchiveFixture archive;
    Speaker anna = archive.speaker(u"Анна"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, anna).line(1, 2, u"два"_s, anna).build();
    archive.context().save();
    const QList<Utterance> before = SpeakerStore::liveUtterances(meeting);
    ASSERT_EQ(before.size(), 2);
    archive.context().remove(before.first());
    const QList<Utterance> after = SpeakerStore::liveUtterances(meeting);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first().id(), before.last().id());
}

TEST(SpeakerStoreGround, DisposabilityIsAnsweredWithoutSaving)
{
    ArchiveFixture archive;
    Speaker owner = SpeakerStore::ensureLocalUser(archive.context());
    Speaker printed = archive.speaker(u"Борис"_s, {{voice(1), QUuid::createUuid()}});
    Speaker bare = archive.speaker(u"Вера"_s);
    Speaker profiled = archive.speaker(u"Глеб"_s);
    profiled.setCompany(u"Рога и копыта"_s);
    Speaker other = archive.speaker(u"Дина"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, bare).build();
    archive.context().save();

    // The last line of Вера moves away and is not saved yet.
    for (Utterance line : meeting.utterances())
        line.setSpeaker(other);
    const QStringList rows = archive.storeRows();

    EXPECT_FALSE(SpeakerStore::isDisposable(owner, archive.context()));
    EXPECT_FALSE(SpeakerStore::isDisposable(printed, archive.context()));
    EXPECT_FALSE(SpeakerStore::isDisposable(profiled, archive.context()));
    EXPECT_TRUE(SpeakerStore::isDisposable(bare, archive.context()));
    EXPECT_FALSE(SpeakerStore::isDisposable(other, archive.context()));
    EXPECT_TRUE(archive.context().hasChanges());
    EXPECT_EQ(archive.storeRows(), rows);
}

struct LearningCase {
    const char *name;
    bool heldPrint;
    double minSeconds;
    bool expectPrintFromAllLines;   // the print afterwards averages every line, attributed ones too
    bool expectPrint;
};

TEST(SpeakerStoreLearning, UnrecognisedLinesTeachANewPrintAnExistingOneIsRelearned)
{
    const LearningCase cases[] = {
        {"no print: only 15 of 25 s count", false, 20, false, false},
        {"held print: all 25 s count", true, 20, true, true},
        {"no print, lower minimum", false, 10, false, true},
    };
    for (const LearningCase &c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveFixture archive;
        Speaker anna = archive.speaker(u"Анна"_s);
        Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).build();
        addLine(meeting, 0, 15, anna, {1, 0});
        addLine(meeting, 15, 25, anna, {0, 1}, 0.2f);
        if (c.heldPrint)
            anna.setVoiceprints({{{5, 5}, meeting.id()}});
        SpeakerStore::learnPrint(anna, meeting.id(), meeting.utterances(), true, c.minSeconds);
        const QList<Voiceprint> prints = anna.voiceprints();
        if (!c.expectPrint) {
            EXPECT_TRUE(prints.isEmpty());
            continue;
        }
        ASSERT_EQ(prints.size(), 1);
        EXPECT_EQ(prints.first().meetingID, meeting.id());
        if (c.expectPrintFromAllLines)
            EXPECT_EQ(prints.first().embedding, (QList<float>{0.6f, 0.4f}));
        else
            EXPECT_EQ(prints.first().embedding, (QList<float>{1, 0}));
    }
}

TEST(SpeakerStoreLearning, HeldPrintIsRelearnedFromFewSecondsAndASeventhMeetingDropsTheOldest)
{
    ArchiveFixture archive;
    Speaker anna = archive.speaker(u"Анна"_s);
    QList<Voiceprint> prints;
    for (int i = 0; i < 6; ++i)
        prints.append({voice(i), QUuid::createUuid()});
    Meeting seventh = MeetingBuilder(archive, u"Седьмая"_s).build();
    anna.setVoiceprints(prints);
    addLine(seventh, 0, 25, anna, voice(7));
    SpeakerStore::learnMeetingPrint(anna, seventh.id(), archive.context(), true, 20);
    QList<std::optional<QUuid>> expected;
    for (int i = 1; i < 6; ++i)
        expected.append(prints[i].meetingID);
    expected.append(seventh.id());
    EXPECT_EQ(printSources(anna), expected);

    Meeting short_ = MeetingBuilder(archive, u"Короткая"_s).build();
    addLine(short_, 0, 3, anna, voice(3));
    anna.setVoiceprints({{voice(1), short_.id()}});
    SpeakerStore::learnMeetingPrint(anna, short_.id(), archive.context(), true, 20);
    ASSERT_EQ(anna.voiceprints().size(), 1);
    EXPECT_EQ(anna.voiceprints().first().embedding, voice(3));
}

TEST(SpeakerStoreLearning, ChosenLinesTooShortDropTheMeetingsPrint)
{
    ArchiveFixture archive;
    Speaker anna = archive.speaker(u"Анна"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).build();
    const Utterance a = addLine(meeting, 0, 8, anna, voice(1));
    const Utterance b = addLine(meeting, 8, 12, anna, voice(1));
    const Utterance c = addLine(meeting, 12, 60, anna, voice(2));
    anna.setVoiceprints({{voice(4), meeting.id()}, {voice(5), QUuid::createUuid()}});
    EXPECT_FALSE(SpeakerStore::learnPrintFromChosenLines(anna, meeting.id(), {a.id(), b.id()}, meeting.utterances(), 20));
    EXPECT_FALSE(anna.hasVoiceprint(meeting.id()));
    EXPECT_EQ(anna.voiceprints().size(), 1);
    EXPECT_TRUE(SpeakerStore::learnPrintFromChosenLines(anna, meeting.id(), {a.id(), c.id()}, meeting.utterances(), 20));
    EXPECT_TRUE(anna.hasVoiceprint(meeting.id()));
}

namespace {

struct Rebuild {
    ArchiveFixture archive;
    Speaker anna = archive.speaker(u"Анна"_s);
    QList<Meeting> meetings;

    // One meeting per entry with that many seconds of Анна's embedded speech, each its own voice.
    explicit Rebuild(const QList<double> &seconds, const QList<QUuid> &ids = {})
    {
        for (qsizetype i = 0; i < seconds.size(); ++i) {
            Meeting meeting = MeetingBuilder(archive, u"Встреча "_s + QString::number(i)).build();
            if (i < ids.size())
                meeting.setId(ids[i]);
            addLine(meeting, 0, seconds[i], anna, voice(int(i)));
            meetings.append(meeting);
        }
        archive.context().save();
    }
};

} // namespace

TEST(SpeakerStoreRebuilds, MeetingsAtTheMinimumAreLearnedFewestSecondsFirst)
{
    Rebuild rebuild({12, 35, 31, 90});
    const QUuid older = QUuid::createUuid();
    rebuild.anna.setVoiceprints({{voice(9), rebuild.meetings[0].id()}, {voice(8), older}});
    int actions = 0;
    const auto outcome = SpeakerStore::rebuildPrints(rebuild.anna, rebuild.archive.context(), [&] { ++actions; }, 30);
    EXPECT_EQ(outcome, SpeakerStore::EnrollOutcome::built(3));
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(printSources(rebuild.anna),
              (QList<std::optional<QUuid>>{rebuild.meetings[0].id(), older, rebuild.meetings[2].id(), rebuild.meetings[1].id(),
                                           rebuild.meetings[3].id()}));
    EXPECT_EQ(rebuild.anna.voiceprints().first().embedding, voice(9));
}

TEST(SpeakerStoreRebuilds, RefusalsLeaveThePrintsAndSkipTheAction)
{
    Rebuild little({12, 25});
    int actions = 0;
    EXPECT_EQ(SpeakerStore::rebuildPrints(little.anna, little.archive.context(), [&] { ++actions; }, 30),
              SpeakerStore::EnrollOutcome::tooLittleSpeech(25));

    ArchiveFixture archive;
    Speaker silent = archive.speaker(u"Тихий"_s);
    MeetingBuilder(archive, u"Без голоса"_s).line(0, 40, u"текст"_s, silent).build();
    EXPECT_EQ(SpeakerStore::rebuildPrints(silent, archive.context(), [&] { ++actions; }, 30), SpeakerStore::EnrollOutcome::noEmbeddings());
    EXPECT_FALSE(SpeakerStore::resetPrints(silent, archive.context(), [&] { ++actions; }));

    Speaker owner = SpeakerStore::ensureLocalUser(little.archive.context());
    Meeting mine = MeetingBuilder(little.archive, u"Моя"_s).build();
    addLine(mine, 0, 90, owner, voice(1));
    EXPECT_EQ(SpeakerStore::rebuildPrints(owner, little.archive.context(), [&] { ++actions; }, 30), SpeakerStore::EnrollOutcome::noEmbeddings());
    EXPECT_EQ(actions, 0);
}

TEST(SpeakerStoreRebuilds, EightMeetingsKeepTheSixWithMostSpeechEqualSecondsByIdText)
{
    const QUuid low = QUuid(u"00000000-0000-0000-0000-000000000001"_s);
    const QUuid high = QUuid(u"FFFFFFFF-0000-0000-0000-000000000001"_s);
    // Two meetings tie at 40 s for the sixth place: the one whose id text sorts later survives.
    Rebuild rebuild({40, 40, 31, 50, 60, 70, 80, 90}, {high, low});
    EXPECT_EQ(SpeakerStore::rebuildPrints(rebuild.anna, rebuild.archive.context(), {}, 30), SpeakerStore::EnrollOutcome::built(8));
    QList<std::optional<QUuid>> expected{high};
    for (int i = 3; i < 8; ++i)
        expected.append(rebuild.meetings[i].id());
    EXPECT_EQ(printSources(rebuild.anna), expected);
}

TEST(SpeakerStoreRebuilds, ResetKeepsOnlyMeetingsWithTwentySeconds)
{
    Rebuild rebuild({15, 40});
    rebuild.anna.setVoiceprints({{voice(7), rebuild.meetings[0].id()}, {voice(8), rebuild.meetings[1].id()}});
    int actions = 0;
    EXPECT_TRUE(SpeakerStore::resetPrints(rebuild.anna, rebuild.archive.context(), [&] { ++actions; }));
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(printSources(rebuild.anna), QList<std::optional<QUuid>>{rebuild.meetings[1].id()});
    EXPECT_EQ(rebuild.anna.voiceprints().first().embedding, voice(1));
}

TEST(SpeakerStoreRebuilds, EditorFormRunsTheBackupHookWithTrue)
{
    Rebuild rebuild({10, 18});
    rebuild.anna.setVoiceprints({{voice(5), rebuild.meetings[1].id()}});
    QList<bool> calls;
    const auto standing = SpeakerEditor::snapshotBeforeEdit;
    SpeakerEditor::snapshotBeforeEdit = [&](bool plain) { calls.append(plain); };
    const auto outcome = SpeakerStore::rebuildPrints(rebuild.anna, rebuild.archive.context(), 10.0);
    SpeakerEditor::snapshotBeforeEdit = standing;
    EXPECT_EQ(outcome, SpeakerStore::EnrollOutcome::built(2));
    EXPECT_EQ(calls, QList<bool>{true});
    // The 18-second meeting's print is refreshed; the 10-second one learns none (20-second rule).
    EXPECT_EQ(printSources(rebuild.anna), QList<std::optional<QUuid>>{rebuild.meetings[1].id()});
    EXPECT_EQ(rebuild.anna.voiceprints().first().embedding, voice(1));
}
